# The built-in calendar in the main window: synchronisation scheduling, reminder checks and the
# rules of the calendar settings section (Qt-free, quillora_zarvo_sync), and the calendar page,
# welcome panel and settings section added to the window's own target.

add_library(quillora_zarvo_sync STATIC uZarvoSyncScheduler.cpp uZarvoCalendarSettings.cpp)
target_include_directories(quillora_zarvo_sync PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quillora_zarvo_sync
    PUBLIC quillora_calendar_sync quillora_calendar_ical quillora_calendar_data quillora_settings)

quillora_add_test(workspace_zarvo_sync_tests LABELS workspace
    SOURCES tests/ZarvoSyncSchedulerTests.cpp tests/ZarvoCalendarSettingsTests.cpp
    LIBS quillora_zarvo_sync quillora_test_support quillora_test_transport)
