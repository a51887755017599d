# The stage frames are written with the project's SWF writer (shapes, and
# a font from the tests' free-font source); the GL frames read back through GLES.
target_link_libraries(bench_display_GpuStageFrameBench PRIVATE qz_swfwriter)
target_include_directories(bench_display_GpuStageFrameBench PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tools)
target_compile_definitions(bench_display_GpuStageFrameBench PRIVATE QZ_TEXT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/support/text")
