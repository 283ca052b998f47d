# Seams compiled into the run-time (runtime/CMakeLists.txt) until their own issues replace them:
# the object interface and the EtherCAT layer, and the spooler start that task command 2052
# calls. The task interpreter itself is zmu_tasks (CMakeLists.txt in this folder).
set(ZMU_TASKS_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(zmu_tasks_seam OBJECT
  ${ZMU_TASKS_DIR}/ethercat_seam.cpp
  ${ZMU_TASKS_DIR}/objects_seam.cpp
  ${ZMU_TASKS_DIR}/spooler_seam.cpp)
target_link_libraries(zmu_tasks_seam PUBLIC zmu_runtime_headers zmu_wire zmu_board)
zmu_controller_flags(zmu_tasks_seam)
