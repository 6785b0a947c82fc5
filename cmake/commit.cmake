# tessel_commit(<var>): the short id of the commit the sources are checked out at, or "unknown"
# outside a git checkout of this project (a tarball, a copy without .git). A new commit or a
# checkout reconfigures the build, so the id the program names is the one it was built from.
function(tessel_commit var)
  set(id unknown)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel --git-dir
                            --git-common-dir --short=12 HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE failed
                    OUTPUT_VARIABLE out ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed)
      string(REPLACE "\n" ";" out "${out}")
      list(GET out 0 top)
      list(GET out 1 git_dir)
      list(GET out 2 common_dir)
      list(GET out 3 head)
      # Only this project's own checkout names the commit, not a repository around a copy.
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
      if(top STREQUAL source)
        set(id ${head})
        foreach(f ${git_dir}/HEAD ${common_dir}/packed-refs)
          cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
          if(EXISTS ${f})
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
          endif()
        endforeach()
        execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE ref
                        ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        set(ref_file ${common_dir}/${ref})
        cmake_path(ABSOLUTE_PATH ref_file BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
        if(ref AND EXISTS ${ref_file})
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ref_file})
        endif()
      endif()
    endif()
  endif()
  set(${var} ${id} PARENT_SCOPE)
endfunction()
