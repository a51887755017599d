# The timeline benchmark writes its scene with the project's SWF writer.
target_link_libraries(bench_display_TimelineBench PRIVATE qz_swfwriter)
target_include_directories(bench_display_TimelineBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
