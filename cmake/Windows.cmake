# The Windows build (cross-built with cmake/mingw-w64.cmake by
# scripts/build-windows.sh): the core, velmora-cli.exe, velmora-client.exe
# (a native Win32 dialog) and the core unit tests. No Qt for Windows here,
# and no velmora-sim (it is a pseudo-terminal instrument); the tests that
# need pseudo-terminals, fork or a broker stay on Linux. Included from the
# top CMakeLists.txt instead of the Linux targets.

# gmtime_r and the other *_r calls of the C library, as MinGW-w64 offers them.
# MinGW-w64's own printf family, which formats as C99 says (as glibc does:
# "inf", "%zu", "%lld") where Windows' C library differs.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS __USE_MINGW_ANSI_STDIO=1)
# GCC 12's -Wrestrict misreads std::string's own inlined copies (GCC bug
# 105329) and warns inside libstdc++ for code that has no overlap.
add_compile_options(-Wno-restrict)

# Publishing, with the libmosquitto that scripts/build-mosquitto-windows.sh
# builds from Debian's source (static, ws2_32 beneath it); left out when it
# has not been built. That library has no TLS (Debian has no MinGW
# OpenSSL): mqtts:// and a CA file are refused with a message saying so.
set(VELMORA_MOSQUITTO_WINDOWS ${PROJECT_BINARY_DIR}/mosquitto/install CACHE PATH
    "libmosquitto cross-built for Windows (scripts/build-mosquitto-windows.sh)")
if(EXISTS ${VELMORA_MOSQUITTO_WINDOWS}/lib/libmosquitto_static.a)
  add_library(velmora_mosquitto STATIC IMPORTED)
  set_target_properties(velmora_mosquitto PROPERTIES
    IMPORTED_LOCATION ${VELMORA_MOSQUITTO_WINDOWS}/lib/libmosquitto_static.a
    INTERFACE_INCLUDE_DIRECTORIES ${VELMORA_MOSQUITTO_WINDOWS}/include
    INTERFACE_COMPILE_DEFINITIONS LIBMOSQUITTO_STATIC
    INTERFACE_LINK_LIBRARIES ws2_32)
  set(VELMORA_PUBLISH ON)
else()
  message(WARNING "no libmosquitto for Windows in ${VELMORA_MOSQUITTO_WINDOWS} "
                  "(scripts/build-mosquitto-windows.sh): publishing is not built")
  set(VELMORA_PUBLISH OFF)
endif()

add_subdirectory(src)

if(TARGET velmora_publish)
  target_compile_definitions(velmora_publish PRIVATE VELMORA_BROKER_WITHOUT_TLS=1)
  # PublishFormat's file checks: the POSIX flags and tests with Windows' stand-ins.
  target_compile_options(velmora_publish PRIVATE
    -include ${PROJECT_SOURCE_DIR}/src/platform/PosixOnWindows.h)
endif()

# The recorder's few POSIX calls come from a header of stand-ins; what
# differs beyond them is in recording/RecordingFilesWin32.cpp.
target_compile_options(velmora_recording PRIVATE
  -include ${PROJECT_SOURCE_DIR}/src/platform/PosixOnWindows.h)

set(VELMORA_TOOLS ${PROJECT_SOURCE_DIR}/tools)
add_library(velmora_options STATIC ${VELMORA_TOOLS}/options/OptionParser.cpp)
target_include_directories(velmora_options PUBLIC ${VELMORA_TOOLS})

# velmora-cli: decode, send, monitor and record as on Linux; ports and doctor
# from Windows' own device map, SetupAPI and the Win32 communications API.
add_library(velmora_cli_lib STATIC
  ${VELMORA_TOOLS}/cli/AlarmOutput.cpp
  ${VELMORA_TOOLS}/cli/CaptureWriter.cpp
  ${VELMORA_TOOLS}/cli/CliArgs.cpp
  ${VELMORA_TOOLS}/cli/CliRun.cpp
  ${VELMORA_TOOLS}/cli/ConsoleSession.cpp
  ${VELMORA_TOOLS}/cli/DecodeCommand.cpp
  ${VELMORA_TOOLS}/cli/DecodeCsv.cpp
  ${VELMORA_TOOLS}/cli/MonitorCommand.cpp
  ${VELMORA_TOOLS}/cli/RecordCommand.cpp
  ${VELMORA_TOOLS}/cli/RecordOptions.cpp
  ${VELMORA_TOOLS}/cli/SendCommand.cpp
  ${VELMORA_TOOLS}/cli/TextOutput.cpp
  ${VELMORA_TOOLS}/cli/ValueCsv.cpp
  ${VELMORA_TOOLS}/cli/WindowsCommands.cpp)
target_link_libraries(velmora_cli_lib PUBLIC velmora_options velmora_core velmora_session velmora_present)
# publish, fleet and service, as on Linux, where libmosquitto was built.
if(TARGET velmora_publish)
  target_sources(velmora_cli_lib PRIVATE
    ${VELMORA_TOOLS}/cli/FleetCommand.cpp
    ${VELMORA_TOOLS}/cli/PublishCommand.cpp
    ${VELMORA_TOOLS}/cli/PublishOptions.cpp
    ${VELMORA_TOOLS}/cli/ServiceCommand.cpp)
  target_link_libraries(velmora_cli_lib PUBLIC velmora_publish)
  target_compile_definitions(velmora_cli_lib PUBLIC VELMORA_HAVE_PUBLISH=1)
endif()
target_compile_options(velmora_cli_lib PRIVATE
  -include ${PROJECT_SOURCE_DIR}/src/platform/PosixOnWindows.h)

add_executable(velmora-cli ${VELMORA_TOOLS}/cli/CliMain.cpp)
target_link_libraries(velmora-cli PRIVATE velmora_cli_lib)

# velmora-client.exe: the console window, a native dialog built from the same
# control table as the Qt window.
add_subdirectory(src/winview)

# The Trends window's benchmark, window_trends_bench's counterpart, run under
# Wine by scripts/bench-windows.sh.
add_executable(trends_win32_bench ${PROJECT_SOURCE_DIR}/bench/windows/trends_win32_bench.cpp)
target_link_libraries(trends_win32_bench PRIVATE velmora_winview)
target_include_directories(trends_win32_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)

if(VELMORA_TESTS)
  enable_testing()
  # GoogleTest from the sources Debian ships, built with the same compiler.
  set(VELMORA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELMORA_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # What of the test support needs neither pseudo-terminals, child
  # processes nor temporary directories.
  set(VELMORA_SUPPORT ${PROJECT_SOURCE_DIR}/tests/support)
  add_library(velmora_test_support_core STATIC
    ${VELMORA_SUPPORT}/ConsolePanes.cpp
    ${VELMORA_SUPPORT}/ConsoleReports.cpp
    ${VELMORA_SUPPORT}/Frames.cpp
    ${VELMORA_SUPPORT}/HostileStream.cpp
    ${VELMORA_SUPPORT}/ReferenceExtract.cpp
    ${VELMORA_SUPPORT}/WaitFor.cpp)
  target_include_directories(velmora_test_support_core PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(velmora_test_support_core PUBLIC velmora_core velmora_session)

  # The unit tests of the core that run on Windows as they are.
  # (trends_model_test not yet: its expected deviation texts come from the
  # C library's printf, which writes a NaN without its sign on Windows.)
  set(VELMORA_WINDOWS_TESTS
    channel_stats_test
    codewords_test
    command_frames_test
    console_state_test
    line_events_test
    line_health_test
    pane_text_test
    platform_test
    receive_extraction_test
    receive_streams_test
    response_reports_test
    start_options_test)
  foreach(test_name ${VELMORA_WINDOWS_TESTS})
    add_executable(${test_name} ${PROJECT_SOURCE_DIR}/tests/${test_name}.cpp)
    target_link_libraries(${test_name} PRIVATE velmora_test_support_core GTest::gtest GTest::gtest_main)
    add_test(NAME ${test_name} COMMAND ${test_name})
  endforeach()

  # The publish module: its formats and options (without TLS here, and
  # without the FIFO and device cases Windows has no files for), and its
  # Win32 back end, the wake-up and the wait on sockets.
  if(TARGET velmora_publish)
    add_library(velmora_test_support_env STATIC ${VELMORA_SUPPORT}/ScopedEnv.cpp)
    target_include_directories(velmora_test_support_env PUBLIC ${PROJECT_SOURCE_DIR}/tests)
    foreach(test_name publish_format_test publisher_system_test)
      add_executable(${test_name} ${PROJECT_SOURCE_DIR}/tests/${test_name}.cpp)
      target_link_libraries(${test_name} PRIVATE velmora_session velmora_test_support_env
                            GTest::gtest GTest::gtest_main)
      add_test(NAME ${test_name} COMMAND ${test_name})
    endforeach()
  endif()

  # The presenters the Win32 window draws from, as the Qt window does
  # (velmora_present, built with src/; its ports part rests on the Linux
  # port survey and is left out here, with its test).
  foreach(test_name present_alarms_test present_channels_test present_health_test present_pane_test present_trends_pixels_test present_trends_test present_trends_display_test present_window_fit_test present_windows_ports_test)
    add_executable(${test_name} ${PROJECT_SOURCE_DIR}/tests/present/${test_name}.cpp)
    target_link_libraries(${test_name} PRIVATE velmora_present GTest::gtest GTest::gtest_main)
    add_test(NAME ${test_name} COMMAND ${test_name})
  endforeach()

  # A test of the Win32 window: tests/windows/NAME.cpp (and any further
  # sources), linked with the window, its resources and GoogleTest; run on
  # the display scripts/test-windows.sh starts.
  function(velmora_window_test name)
    add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/windows/${name}.cpp ${ARGN} ${VELMORA_WINVIEW_RESOURCES})
    target_link_libraries(${name} PRIVATE velmora_winview velmora_test_support_core GTest::gtest GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
  endfunction()

  # The Win32 back end of the line itself, against the simulator through a
  # COM port that scripts/test-windows.sh links (VELMORA_TEST_COM).
  add_executable(com_port_win32_test ${PROJECT_SOURCE_DIR}/tests/windows/com_port_win32_test.cpp)
  target_link_libraries(com_port_win32_test PRIVATE velmora_test_support_core GTest::gtest GTest::gtest_main)
  add_test(NAME com_port_win32_test COMMAND com_port_win32_test)

  # The Win32 window: its layout read back from the dialog the dialog manager
  # made, and its exchange with the console driven by messages in-process.
  # It needs a display (scripts/test-windows.sh starts one).
  velmora_window_test(client_dialog_win32_test)

  # The windows of their own, the status line, the shortcuts and the device
  # notifications; the Win32 port survey and doctor against VELMORA_TEST_COM.
  velmora_window_test(tool_windows_win32_test)

  # The window's panes (src/winview/PaneControl): drawn from the console's
  # pane text, selection, copy, find and save, in dialog 102 on the display.
  velmora_window_test(pane_control_win32_test)

  # The panes' memory at a million lines, for scripts/bench-panes-memory.sh
  # (a benchmark, not a test: built here, run by the script; in a folder of
  # its own, out of the Linux build's bench/*_bench.cpp).
  add_executable(pane_memory_win32_bench ${PROJECT_SOURCE_DIR}/bench/windows/pane_memory_win32_bench.cpp
                 ${VELMORA_WINVIEW_RESOURCES})
  target_include_directories(pane_memory_win32_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(pane_memory_win32_bench PRIVATE velmora_winview velmora_test_support_core psapi)

  # The Win32 Trends window beside the dialog, on the same display; stb_image
  # reads its PNG back.
  velmora_window_test(trends_window_win32_test)
  target_link_libraries(trends_window_win32_test PRIVATE oleacc oleaut32 ole32 uuid)
  target_include_directories(trends_window_win32_test SYSTEM PRIVATE ${VELMORA_STB_INCLUDE_DIR})

  # The Channels and Alarms windows and the stale readings' greying, driven
  # in-process; the alarms come from value reports handed to the session.
  velmora_window_test(alarm_windows_win32_test)

  # "Publish to broker...", driven in-process; against the broker
  # scripts/test-windows.sh starts (VELMORA_TEST_BROKER_PORT), watched by the
  # tests' own subscriber.
  if(TARGET velmora_publish)
    velmora_window_test(publish_window_win32_test ${VELMORA_SUPPORT}/MqttClient.cpp)
  endif()
endif()
