# The serial UPS kinds on the polling framework. Included from
# ups/CMakeLists.txt.
add_library(veltrix_serialups STATIC
  ${CMAKE_CURRENT_LIST_DIR}/UpsImpBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/V0Probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/V0Ups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/V1Probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/V1Ups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/V2eModelRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/V2eProbe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/V2eUps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/V3Probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/V3Ups.cpp
)
target_link_libraries(veltrix_serialups PUBLIC veltrix_ups veltrix_protocol veltrix_rs232 veltrix_utility)

ambervale_test(serialups_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/V0Ups_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/V1Ups_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/V2eModelRules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/V2eUps_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/V3Ups_test.cpp
  LIBS veltrix_serialups
  LABELS serialups)
