# News window and About box.
add_library(bvx_news_ui STATIC ShowNews.cpp About.cpp)
set_target_properties(bvx_news_ui PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
target_link_libraries(bvx_news_ui PUBLIC Qt6::Widgets bvx_client_logic)
