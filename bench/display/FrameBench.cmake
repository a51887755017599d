# The frame benchmark writes its shapes with the project's SWF writer.
target_link_libraries(bench_display_FrameBench PRIVATE qz_swfwriter)
target_include_directories(bench_display_FrameBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
