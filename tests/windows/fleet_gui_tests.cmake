# The window tests that make simulated cameras of their own and run under Wine
# against the Linux simulator beside them (remote_fleet.cpp): built by the
# Windows build (tests/windows/CMakeLists.txt), run by the Linux one
# (linux_side.cmake). main_window_test's copy has no StatusLineSaysWhoHoldsThePort:
# its holder of the search port is a forked process, which a Windows program
# cannot make (the function is not compiled for Windows).
set(QDX_WINE_FLEET_GUI_TESTS
  main_window_test
  main_window_commands_test
  main_window_tools_test
  fleet_window_test
  upgrade_dialog_test
  dialog_words_test
  many_cameras_test
  language_test
  intake_test)

# Test functions left out under Wine (QDX_QTEST_SKIP of wine_gui_run.sh), each
# with its reason:
# - the web page test's stand-in browsers are /bin/sh scripts, which a Windows
#   program cannot start; how Windows opens the page is wine_web_page_test's.
set(QDX_WINE_GUI_SKIP_main_window_commands_test OpenWebPageStartsABrowserPerTickedRow)
