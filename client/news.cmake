# News window and About box. The news window is the program balvix-news,
# built over Qt WebEngine; the client starts it and never links the engine.
add_library(bvx_news_rules STATIC
  newsview/NewsRules.cpp newsview/NewsRules.h
  newsview/NewsProtocol.cpp newsview/NewsProtocol.h
)
target_link_libraries(bvx_news_rules PUBLIC Qt6::Gui)
bvx_public_headers(bvx_news_rules client HEADERS newsview/NewsRules.h newsview/NewsProtocol.h)

add_library(bvx_news_ui STATIC
  ShowNews.cpp ShowNews.h
  About.cpp About.h About.ui
  icons/about/about.qrc
)
set_target_properties(bvx_news_ui PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_link_libraries(bvx_news_ui PUBLIC Qt6::Widgets bvx_client_logic bvx_news_rules PRIVATE bvx_version)
bvx_public_headers(bvx_news_ui client HEADERS ShowNews.h About.h)

if(TARGET Qt6::WebEngineWidgets)
  # The window itself, for the program and for the tests of the window.
  add_library(bvx_news_window STATIC newsview/NewsWindow.cpp newsview/NewsWindow.h newsview/NewsWindow.ui)
  set_target_properties(bvx_news_window PROPERTIES AUTOMOC ON AUTOUIC ON)
  target_link_libraries(bvx_news_window PUBLIC Qt6::WebEngineWidgets bvx_news_rules)
  bvx_public_headers(bvx_news_window client HEADERS newsview/NewsWindow.h)

  add_executable(balvix-news newsview/NewsProgram.cpp)
  set_target_properties(balvix-news PROPERTIES AUTOMOC ON)
  target_link_libraries(balvix-news PRIVATE bvx_news_window bvx_platform)
  # Whatever uses the news window gets the program built beside it.
  add_dependencies(bvx_news_ui balvix-news)
  install(TARGETS balvix-news RUNTIME DESTINATION lib/balvix)
endif()
