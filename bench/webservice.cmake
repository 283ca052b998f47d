# Web-service library: the call frame (device mutex, context lock, status translation, error
# count, release of the call's memory) around our proxy's rdintobject beside the raw generated
# proxy call (with only the engine's memory release), both against one minimal loopback server in
# one run, 100,000 calls each; calls per second, the frame's overhead per call and the growth of
# resident memory over the calls (targets: frame ≥ 0.85 × raw, overhead ≤ 10 µs, no growth);
# also the time a refused connection takes to fail (≤ 1 ms) and the time a connect time-out of
# 200 ms takes (within ±50 ms).
zmu_require_targets(bench_webservice_frame zmut5x_core)
zmu_add_bench(bench_webservice_frame
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/webservice_frame.cpp
  LIBS zmut5x_core)
