# navtrak-judge-bench (bench/judge_bench.cpp), included by bench/CMakeLists.txt.
add_executable(navtrak-judge-bench ${PROJECT_SOURCE_DIR}/bench/judge_bench.cpp)
target_link_libraries(navtrak-judge-bench PRIVATE navtrak_judge benchmark::benchmark navtrak_warnings)
target_compile_definitions(navtrak-judge-bench PRIVATE
  NAVTRAK_FLY_PATH="$<TARGET_FILE:navtrak-fly>"
  NAVTRAK_BENCH_FLIGHT="${PROJECT_SOURCE_DIR}/bench/three-hours.flight")
add_dependencies(navtrak-judge-bench navtrak-fly navtrak)
