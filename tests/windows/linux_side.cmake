# The Linux side of the Windows tests (included by tests/CMakeLists.txt when
# QDX_WINDOWS_BUILDS names the cross builds), for each build: the command-line
# tests of tests/net again, against its qdxctl.exe under Wine; the plain C
# caller (tests/windows/c_caller.c) on twelve simulated cameras (search, modify,
# upgrade); and a twelve-camera search by qdxctl and by its qdxctl.exe, which
# must list the same; for x86-64 also Orvelle's (below).

# Twelve simulated cameras, four to a namespace, as fleet_net.sh starts them.
set(fleet ${CMAKE_CURRENT_SOURCE_DIR}/fleet_net.sh -q --sim $<TARGET_FILE:qdxsim>
  --cameras 12 --per-ns 4 --)

foreach(win_build ${QDX_WINDOWS_BUILDS})
  get_filename_component(arch ${win_build} NAME)
  string(REPLACE "build-" "" arch ${arch})
  set(exe ${win_build}/bin/qdxctl.exe)
  set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/windows/qdxctl-${arch})
  file(WRITE ${wrapper}.in
    "#!/bin/sh\nexec ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_cli.sh ${exe} \"$@\"\n")
  file(COPY_FILE ${wrapper}.in ${wrapper})
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  foreach(t cli_search cli_commands cli_firmware cli_fleet)
    get_target_property(sources ${t}_test SOURCES)
    get_target_property(libs ${t}_test LINK_LIBRARIES)
    list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/net/)
    list(REMOVE_ITEM libs qdx_net_test_main GTest::gmock)
    qdx_net_test(${t}_test_${arch} SOURCES ${sources} LIBS ${libs} LABELS wine ${arch}
      TIMEOUT 900)
    target_compile_definitions(${t}_test_${arch} PRIVATE QDXCTL_PATH="${wrapper}"
      QDXCTL_FOR_WINDOWS=1)
    # The progress bars are drawn and questions asked on a terminal only (a pty
    # is no console to Wine), and the harness takes the
    # output into a file to check its line ends.
    # The waits at a quarter of their length, as in tests/net.
    set_tests_properties(${t}_test_${arch} PROPERTIES ENVIRONMENT
      "GTEST_FILTER=-CliFirmware.UpgradeDrawsABarPerCameraOnATerminal:QdxctlAsking.*;QDXNET_TIME_DIVISOR=4")
  endforeach()
  # As in tests/net: the firmware campaigns as a test of their own.
  set_tests_properties(cli_firmware_test_${arch} PROPERTIES ENVIRONMENT
    "GTEST_FILTER=-CliFirmware.UpgradeDrawsABarPerCameraOnATerminal:${QDX_FIRMWARE_CAMPAIGNS};QDXNET_TIME_DIVISOR=4")
  add_test(NAME cli_firmware_campaigns_test_${arch}
    COMMAND ${QDX_NETNS_RUN} $<TARGET_FILE:cli_firmware_test_${arch}>
            --gtest_filter=${QDX_FIRMWARE_CAMPAIGNS})
  set_tests_properties(cli_firmware_campaigns_test_${arch} PROPERTIES LABELS "net;wine;${arch}"
    TIMEOUT 900 ENVIRONMENT "QDXNET_TIME_DIVISOR=4")

  # Both beside the same twelve simulated cameras.
  add_test(NAME c_caller_${arch}
    COMMAND ${fleet} ${CMAKE_CURRENT_SOURCE_DIR}/windows/c_caller_run.sh
            $<TARGET_FILE:qdxpkg> ${win_build}/bin)
  add_test(NAME search_compare_${arch}
    COMMAND ${fleet} ${CMAKE_CURRENT_SOURCE_DIR}/windows/search_compare.sh
            $<TARGET_FILE:qdxctl> ${exe})
  set_tests_properties(c_caller_${arch} search_compare_${arch} PROPERTIES
    LABELS "wine;${arch}" TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()

# Orvelle's tests under Wine, for the x86-64 build (Orvelle is built for it
# only).
foreach(win_build ${QDX_WINDOWS_BUILDS})
  get_filename_component(arch ${win_build} NAME)
  if(arch STREQUAL "build-win64" AND TARGET orvelle_list)
    # One search through the main window, the Linux build's and the Windows
    # build's, beside the same twelve simulated cameras: the same rows.
    add_test(NAME orvelle_list_compare_win64
      COMMAND ${fleet} ${CMAKE_CURRENT_SOURCE_DIR}/windows/orvelle_list_compare.sh
              $<TARGET_FILE:orvelle_list> ${win_build}/bin/orvelle_list.exe)
    set_tests_properties(orvelle_list_compare_win64 PROPERTIES LABELS "wine;win64;gui"
      TIMEOUT 300)

    # Orvelle.exe itself: a window program, and under Wine it opens its main window.
    add_test(NAME orvelle_exe_win64
      COMMAND ${QDX_NETNS_RUN} ${CMAKE_CURRENT_SOURCE_DIR}/windows/orvelle_exe_check.sh
              ${win_build}/bin/Orvelle.exe)
    set_tests_properties(orvelle_exe_win64 PROPERTIES LABELS "wine;win64;gui" TIMEOUT 300)

    # The window tests that make simulated cameras of their own, built for x86-64
    # Windows (tests/windows/fleet_gui_tests.cmake), each under Wine beside
    # qdxsim_fleet_host in a private namespace of its own; and the control
    # channel's own test. The library's clock runs fast as in tests/gui. Their
    # windows are not handed to a window manager (there is none on the test's
    # display): a closed window would otherwise cost each test 2 s.
    include(${CMAKE_CURRENT_SOURCE_DIR}/windows/fleet_gui_tests.cmake)
    set(beside ${QDX_NETNS_RUN} ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_fleet_run.sh
      $<TARGET_FILE:qdxsim_fleet_host>)
    add_test(NAME wine_remote_fleet_test
      COMMAND ${beside} ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_run.sh
              ${win_build}/bin/remote_fleet_test.exe)
    set_tests_properties(wine_remote_fleet_test PROPERTIES LABELS "wine;win64;net" TIMEOUT 300)
    foreach(name ${QDX_WINE_FLEET_GUI_TESTS})
      add_test(NAME wine_${name}
        COMMAND ${beside} ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_gui_run.sh
                ${win_build}/bin/${name}.exe)
      set_tests_properties(wine_${name} PROPERTIES LABELS "wine;win64;gui" TIMEOUT 600
        ENVIRONMENT
        "QDX_QTEST=1;QDX_WINE_UNMANAGED=1;QDX_QTEST_SKIP=${QDX_WINE_GUI_SKIP_${name}}")
    endforeach()

    # Orvelle.exe as the zip ships it, driven from outside with keys under Wine
    # beside twelve simulated cameras: its search, its list exported through the
    # save dialog, and the file's rows those the Linux main window lists.
    add_test(NAME orvelle_exe_clicks_win64
      COMMAND ${fleet}
              ${CMAKE_CURRENT_SOURCE_DIR}/windows/orvelle_exe_clicks.sh $<TARGET_FILE:qdxsim>
              $<TARGET_FILE:orvelle_list> ${win_build}/qdxnet-${PROJECT_VERSION}-win64.zip)
    set_tests_properties(orvelle_exe_clicks_win64 PROPERTIES LABELS "wine;win64;gui"
      TIMEOUT 300)
  endif()
endforeach()
