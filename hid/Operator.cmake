# The HID operator: usage values over the parsed descriptor, kept current by
# a worker thread that does the device's report I/O.
add_library(veltrix_hid STATIC
  ${CMAKE_CURRENT_LIST_DIR}/HidOperatorImpBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UsageArrayValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UsageValueImpBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix/HidOperatorImp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix/UsageValueImp.cpp
)
target_link_libraries(veltrix_hid PUBLIC veltrix_hid_descriptor veltrix_hid_raw veltrix_utility)

ambervale_test(hid_operator_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/UsageValueImpBase_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/HidOperatorImp_test.cpp
  LIBS veltrix_hid
  LABELS hid)
