# Raw HID devices: hidraw nodes and the sockets of virtual devices.
add_library(veltrix_hid_raw STATIC
  ${CMAKE_CURRENT_LIST_DIR}/RawHidDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix/HidrawDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/posix/VirtualHidDevice.cpp
)
target_link_libraries(veltrix_hid_raw PUBLIC veltrix_system)

ambervale_test(hid_raw_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RawHidDevice_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/HidrawDevice_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/VirtualHidDevice_test.cpp
  LIBS veltrix_hid_raw
  LABELS hid)
