# The search engine proper: index, building, typo index, queries, cursors and
# the SQLite side of morphology. Included by this library's CMakeLists.txt
# between its test list and the test target.
target_sources(vorlane_search PRIVATE
  src/cursor/cursor.cpp
  src/cursor/query_hash.cpp
  src/index/generation_lease.cpp
  src/index/kept_rankings.cpp
  src/index/log_copier.cpp
  src/index/package_source.cpp
  src/index/posting_lists.cpp
  src/index/ranking_build.cpp
  src/index/ranking_functions.cpp
  src/index/read_pool.cpp
  src/index/search_index.cpp
  src/index/segment_build.cpp
  src/index/table_tokenizer.cpp
  src/morphology/morphology_tables.cpp
  src/normalize/query_text.cpp
  src/normalize/utf8.cpp
  src/query/headword_key.cpp
  src/query/ranked_full_text.cpp
  src/query/search_service.cpp
  src/query/statements.cpp
  src/typo/typo_refresh.cpp
  src/typo/typo_store.cpp
  src/typo/typo_words.cpp
)
target_include_directories(vorlane_search PRIVATE src)
target_link_libraries(vorlane_search PUBLIC vorlane_storage)

list(APPEND VORLANE_SEARCH_TEST_SOURCES
  tests/engine/cursor_test.cpp
  tests/engine/index_migration_test.cpp
  tests/engine/kept_rankings_test.cpp
  tests/engine/log_copier_test.cpp
  tests/engine/posting_lists_test.cpp
  tests/engine/query_text_test.cpp
  tests/engine/ranking_oracle_test.cpp
  tests/engine/recovery_faults_test.cpp
  tests/engine/search_index_test.cpp
  tests/engine/search_service_test.cpp
  tests/engine/segment_build_test.cpp
  tests/engine/typo_index_test.cpp
  tests/engine/typo_words_test.cpp
)

set_source_files_properties(tests/engine/index_migration_test.cpp PROPERTIES
  COMPILE_DEFINITIONS VORLANE_SEARCH_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
