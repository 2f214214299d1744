# The built-in calendar in the main window: synchronisation scheduling, reminder checks and the
# rules of the calendar settings section (Qt-free, quillora_zarvo_sync), and the calendar page,
# welcome panel and settings section added to the window's own target.

add_library(quillora_zarvo_sync STATIC uZarvoSyncScheduler.cpp uZarvoCalendarSettings.cpp)
target_include_directories(quillora_zarvo_sync PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quillora_zarvo_sync
    PUBLIC quillora_calendar_sync quillora_calendar_ical quillora_calendar_data quillora_settings
           quillora_caldav_presets quillora_calendar_layout)

quillora_add_test(workspace_zarvo_sync_tests LABELS workspace
    SOURCES tests/ZarvoSyncSchedulerTests.cpp tests/ZarvoCalendarSettingsTests.cpp
    LIBS quillora_zarvo_sync quillora_test_support quillora_test_transport)

# The calendar page, welcome panel, settings section and their window handlers, in the window's
# own target.
target_sources(quillora_workspace PRIVATE
    uZarvoCalendarHosting.cpp uZarvoCalendarContacts.cpp uContainerContacts.cpp uContainerCalendar.cpp
    uZarvoWelcomePanel.cpp
    uAccountRow.cpp)
target_link_libraries(quillora_workspace PUBLIC quillora_zarvo_sync quillora_provider_dialogs quillora_providers)
# The window now reaches the HTTP layer (synchronisation threads, keyring): its test executables
# link the test side of the transport hook.
foreach(test workspace_window_tests workspace_window_engine_tests workspace_sidebar_tests
        workspace_settings_pages_tests)
    if(TARGET ${test})
        target_link_libraries(${test} PRIVATE quillora_test_transport)
    endif()
endforeach()

find_package(SQLite3 REQUIRED)
quillora_add_test(workspace_zarvo_hosting_tests LABELS workspace GUI SERVER TIMEOUT 300
    SOURCES tests/ZarvoCalendarHostingTests.cpp
    LIBS quillora_workspace quillora_test_support quillora_test_transport SQLite::SQLite3)
# The one end-to-end run: the window under Xvfb against Radicale and a private keyring.
quillora_add_test(workspace_zarvo_calendar_e2e_tests LABELS workspace ENGINE SERVER TIMEOUT 300
    SOURCES tests/ZarvoCalendarEndToEndTests.cpp
    LIBS quillora_workspace quillora_test_radicale quillora_test_support quillora_test_transport SQLite::SQLite3
         Qt6::Test)
