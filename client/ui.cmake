# The main window, the settings dialog, the tray and the message boxes, and
# the Balvix program itself.
add_library(bvx_client_ui STATIC
  Main.cpp Main.h Main.ui
  DialUpController.cpp DialUpController.h
  WindowEvents.cpp WindowEvents.h
  Settings.cpp Settings.h Settings.ui
  TrayIcon.cpp TrayIcon.h
  MessageBoxes.cpp MessageBoxes.h
  FormStyle.cpp FormStyle.h
  DesktopBus.cpp DesktopBus.h
  balvix.qrc
)
set_target_properties(bvx_client_ui PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_link_libraries(bvx_client_ui PUBLIC Qt6::Widgets bvx_client_logic bvx_client_presentation bvx_client_bus bvx_news_ui
  PRIVATE bvx_version bvx_platform_desktop)
# The forms' generated headers (ui_Main.h, ui_Settings.h) stay inside.
bvx_public_headers(bvx_client_ui client HEADERS
  Main.h Settings.h TrayIcon.h MessageBoxes.h FormStyle.h DialUpController.h WindowEvents.h DesktopBus.h)

add_executable(Balvix main.cpp)
target_link_libraries(Balvix PRIVATE bvx_client_ui)

# The help page beside the program: help/help.html.
set(BVX_HELP_PAGE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help/help.html)
add_custom_command(OUTPUT ${BVX_HELP_PAGE}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/help/help.html ${BVX_HELP_PAGE}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/help/help.html
  COMMENT "Copying the help page")
add_custom_target(balvix_help ALL DEPENDS ${BVX_HELP_PAGE})
add_dependencies(Balvix balvix_help)

# Installed: the program and its help page in the install directory (its
# icon comes with the menu entry, from dist/).
install(TARGETS Balvix RUNTIME DESTINATION lib/balvix)
install(FILES help/help.html DESTINATION lib/balvix/help)
