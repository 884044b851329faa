# The connection examination: finds the device that a UPS answers on and
# makes its Ups object. Included from ups/CMakeLists.txt.
add_library(veltrix_examine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Examer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExamineConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HidPowerDeviceProbe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StandardProbes.cpp
)
target_link_libraries(veltrix_examine PUBLIC veltrix_device veltrix_ups veltrix_hidups veltrix_serialups)

ambervale_test(examine_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ExamineConnection_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HidPowerDeviceProbe_test.cpp
  LIBS veltrix_examine
  LABELS device)
