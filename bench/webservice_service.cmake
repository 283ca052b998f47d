# Web-service library against the test service on a board program of this run: rdledrd (a mailbox
# command on the card) and rdci of one element (read from the card's window) calls per second over
# one connection and over 8 connections in 8 threads (target ≥ 30,000/s aggregate), each beside
# the raw generated rdintobject; TransferFileToRemoteSystem of 10 MB (target ≤ 0.3 s)
# beside the raw generated fopenX/fwriteX/fcloseX calls of the same blocks.
zmu_require_targets(bench_webservice_service zmut5x zmut5x_core zmut5x-testsrv zmuboard parmake)
zmu_add_bench(bench_webservice_service
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/webservice_service.cpp
  LIBS zmut5x zmut5x_core zmu_test_cards zmu_vcard)
target_link_libraries(bench_webservice_service PRIVATE zmut5_testing)
target_compile_definitions(bench_webservice_service PRIVATE ZMUBOARD="$<TARGET_FILE:zmuboard>"
  PARMAKE="$<TARGET_FILE:parmake>" TESTSRV="$<TARGET_FILE:zmut5x-testsrv>")
add_dependencies(bench_webservice_service zmuboard zrmoslkm parmake zmut5x-testsrv)
