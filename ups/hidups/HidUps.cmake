# The USB HID Power Device UPS on the HID operator.
add_library(veltrix_hidups STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GenericUpsImp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GenericUpsProbe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GenericUsageMapping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuirkTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quirks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpsImp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpsImpBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UsageMapping.cpp
)
target_link_libraries(veltrix_hidups PUBLIC veltrix_ups veltrix_hid_operator)

ambervale_test(hidups_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GenericUpsImp_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Quirks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpsImp_test.cpp
  LIBS veltrix_hidups
  LABELS hid)

# Against the virtual UPS's model, served in the test process.
if(TARGET veltrix_upssim)
  ambervale_test(hidups_virtual_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpsImpOnVirtualUps_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/UpsImpOnFaultyVirtualUps_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/GenericUpsOnVirtualUps_test.cpp
    LIBS veltrix_hidups veltrix_device veltrix_upssim
    LABELS hid)
  if(TARGET hidups_virtual_tests)
    cmake_path(SET descriptors NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../../upssim/descriptors")
    target_compile_definitions(hidups_virtual_tests PRIVATE DESCRIPTORS_DIR="${descriptors}")
  endif()
endif()
