# The judge fuzzer (fuzz/judge_fuzzer.cpp), included by fuzz/CMakeLists.txt:
# navtrak_fuzz_judge_replay always, replaying inputs once; with NAVTRAK_FUZZ
# the libFuzzer target navtrak_fuzz_judge, with coverage in the readers and
# the scoring.
function(navtrak_judge_target name)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/fuzz/judge_fuzzer.cpp ${ARGN})
  target_link_libraries(${name} PRIVATE navtrak_judge navtrak_warnings)
  if(NAVTRAK_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()

navtrak_judge_target(navtrak_fuzz_judge_replay ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)

if(NAVTRAK_FUZZ)
  foreach(target navtrak_judge navtrak_document)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  navtrak_judge_target(navtrak_fuzz_judge)
  target_compile_options(navtrak_fuzz_judge PRIVATE -fsanitize=fuzzer)
  target_link_options(navtrak_fuzz_judge PRIVATE -fsanitize=fuzzer)
endif()
