# The update repository of the fake provider.
target_sources(bvx_fake_provider PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FakeRepository.cpp)
target_link_libraries(bvx_fake_provider PRIVATE bvx_platform)
