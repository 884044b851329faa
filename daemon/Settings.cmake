# The settings and state files of the daemon, the event history log and the
# folders they live in. Included from daemon/CMakeLists.txt.
add_library(veltrix_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AtomicFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConnectDeviceSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DataFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EnergyHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryReply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LastEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Product.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SampleHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Schedule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SelfTestRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShutdownSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatisticsReply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserFolders.cpp
)
target_link_libraries(veltrix_settings PUBLIC PkgConfig::PUGIXML veltrix_utility veltrix_system)

ambervale_test(settings_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AtomicFile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Configuration_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConnectDeviceSettings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DataFolder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceSettings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EnergyHistory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventHistory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HistoryReply_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetworkSettings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LastEvent_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Product_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SampleHistory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Schedule_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SelfTestRecord_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsReaders_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShutdownSettings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StatisticsReply_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserFolders_test.cpp
  LIBS veltrix_settings
  LABELS settings)
