# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt,
# so that sub-modules can be added without editing a shared file.
file(GLOB _wickhelm_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
list(SORT _wickhelm_children)
foreach(_child IN LISTS _wickhelm_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
        add_subdirectory(${_child})
    endif()
endforeach()
