# The long paragraph is placed by the passes as they were too: the line placement test's reference, in the tests'
# support folder.
target_include_directories(bench_text_LongParagraphBench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
