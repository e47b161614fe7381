# News window and About box. The news window's browser is the module
# libbalvix-newsview.so, loaded on its first showing: neither this library
# nor the program links Qt WebEngine.
add_library(bvx_news_ui STATIC
  ShowNews.cpp ShowNews.h ShowNews.ui
  About.cpp About.h About.ui
  icons/about/about.qrc
  newsview/NewsBrowser.h
  newsview/NewsBrowserLoader.cpp
  newsview/NewsRules.cpp
)
set_target_properties(bvx_news_ui PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_link_libraries(bvx_news_ui PUBLIC Qt6::Widgets bvx_client_logic PRIVATE bvx_version)
bvx_public_headers(bvx_news_ui client HEADERS
  ShowNews.h About.h newsview/NewsBrowser.h newsview/NewsBrowserLoader.h newsview/NewsRules.h)

if(TARGET Qt6::WebEngineWidgets)
  add_library(balvix-newsview MODULE newsview/NewsBrowserModule.cpp newsview/NewsBrowser.h)
  target_include_directories(balvix-newsview PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(balvix-newsview PRIVATE Qt6::WebEngineWidgets)
  # Whatever uses the news window gets the module built beside it.
  add_dependencies(bvx_news_ui balvix-newsview)
  install(TARGETS balvix-newsview LIBRARY DESTINATION lib/balvix)
endif()
