# Report-descriptor parsing and report encoding: pure code, no system calls.
add_library(veltrix_hid_descriptor STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ReportCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReportDescriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReportDescriptorParser.cpp
)

ambervale_test(hid_descriptor_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ReportCodec_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportDescriptor_test.cpp
  LIBS veltrix_hid_descriptor
  LABELS hid)
