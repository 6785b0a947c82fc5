# tessel_add_module(<name> [GUI] [AUDIO] [CHECKS] [FIXTURE] [OWN_FACTORY] [DIR <dir>] [XML <file>]
#                   [EXPORTS <base>] [SOURCES <files>...] [LIBS <shared-code libraries>...])
#
# Builds one plug-in from a module folder: its sources (default: every .cpp in DIR), the framework
# side it needs (audio by default, GUI with GUI, both with GUI AUDIO), and its description XML (default: DIR/<name>.xml),
# embedded as the host reads it: an ELF section ".gmpxml" natively, the resource GMPXML/1 in
# language 5129 on Windows; for WebAssembly, a standalone .wasm with the host's driver (host/wasm/)
# and the description as data that the driver hands out. CHECKS compiles the framework's
# programming-error checks in.
# Deliverables go to <build>/plugins, FIXTURE modules (for tests only) to <build>/fixtures. A
# deliverable's notes.md and facts.json beside it, where there are such, are compiled into the
# tool and written into the build's catalog (tools/).
# OWN_FACTORY builds a fixture that brings its own entry point and factory, written against
# mp_interfaces.h alone, without the framework: one that breaks the factory's rules.
# EXPORTS names a fixture's own export lists, <base>.map natively and <base>.def on Windows, in
# place of the two entry points alone: one that exports more than a host expects.

set(TESSEL_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR})

# Code generation options of every module beyond the build type's. Per-sample loops start on a
# cache line, so their speed does not hang on where the linker happened to place them. The
# benches build their plain loops with the same options, to compare like with like.
set(TESSEL_MODULE_CODE_OPTIONS)
if(NOT EMSCRIPTEN)
  set(TESSEL_MODULE_CODE_OPTIONS -falign-loops=64)
endif()

function(tessel_add_module name)
  cmake_parse_arguments(M "GUI;AUDIO;CHECKS;FIXTURE;OWN_FACTORY" "DIR;XML;EXPORTS" "SOURCES;LIBS" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${M_DIR}/*.cpp)
  endif()
  if(NOT M_XML)
    set(M_XML ${M_DIR}/${name}.xml)
  endif()
  set(sides "")
  if(M_GUI)
    list(APPEND sides gui)
  endif()
  if(M_AUDIO OR NOT M_GUI)
    list(APPEND sides audio)
  endif()
  set(variant "")
  if(M_CHECKS)
    set(variant _checked)
  endif()
  set(exports ${TESSEL_TOOLS_DIR}/exports)
  if(M_EXPORTS)
    set(exports ${M_EXPORTS})
  endif()
  set(outdir ${CMAKE_BINARY_DIR}/plugins)
  if(M_FIXTURE)
    set(outdir ${CMAKE_BINARY_DIR}/fixtures)
  endif()

  # The description exactly as embedded.
  set(xml ${CMAKE_CURRENT_BINARY_DIR}/${name}.gmpxml)
  add_custom_command(
    OUTPUT ${xml}
    COMMAND ${CMAKE_COMMAND} -DIN=${M_XML} -DOUT=${xml} -P ${TESSEL_TOOLS_DIR}/normalize-xml.cmake
    DEPENDS ${M_XML} ${TESSEL_TOOLS_DIR}/normalize-xml.cmake
    COMMENT "Description of ${name}")

  if(EMSCRIPTEN)
    # One standalone .wasm: the module, the framework, the host's driver and the description.
    set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${name}_description.cpp)
    add_custom_command(
      OUTPUT ${embedded}
      COMMAND ${CMAKE_COMMAND} -DIN=${xml} -DOUT=${embedded} -P ${TESSEL_TOOLS_DIR}/embed-bytes.cmake
      DEPENDS ${xml} ${TESSEL_TOOLS_DIR}/embed-bytes.cmake
      COMMENT "Embedded description of ${name}")
    add_executable(${name} ${M_SOURCES} ${embedded})
    target_link_libraries(${name} PRIVATE tessel_wasm_driver)
    set(imports ${TESSEL_TOOLS_DIR}/../host/wasm/wasi_imports.js)
    target_link_options(${name} PRIVATE -sSTANDALONE_WASM --no-entry -sALLOW_MEMORY_GROWTH
                        -sTOTAL_STACK=262144 -sINITIAL_MEMORY=1048576 --js-library=${imports})
    set_target_properties(${name} PROPERTIES SUFFIX .wasm)
  else()
    add_library(${name} MODULE ${M_SOURCES} ${xml})
  endif()
  target_include_directories(${name} PRIVATE ${M_DIR})
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  if(M_OWN_FACTORY)
    target_include_directories(${name} PRIVATE ${TESSEL_TOOLS_DIR}/../sdk)
  else()
    target_link_libraries(${name} PRIVATE tessel_sdk_common${variant})
    foreach(side ${sides})
      target_link_libraries(${name} PRIVATE tessel_sdk_${side}${variant})
    endforeach()
  endif()
  target_compile_options(${name} PRIVATE ${TESSEL_MODULE_CODE_OPTIONS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    RUNTIME_OUTPUT_DIRECTORY ${outdir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${xml})

  if(EMSCRIPTEN)
    # The description is linked in as data (above).
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${imports})
  elseif(WIN32)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
    tessel_version_info(version_info ${name} ${M_XML})
    file(GENERATE OUTPUT ${rc} CONTENT "LANGUAGE 9, 5\n1 GMPXML \"${xml}\"\n${version_info}")
    target_sources(${name} PRIVATE ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${xml})
    # Undecorated exports MP_GetFactory and DllMain only; nothing beyond the system's DLLs.
    target_link_options(${name} PRIVATE
      ${exports}.def -Wl,--kill-at -static -static-libgcc -static-libstdc++)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports}.def)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${exports}.map -Wl,--no-undefined)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports}.map)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --add-section .gmpxml=${xml}
              --set-section-flags .gmpxml=noload,readonly $<TARGET_FILE:${name}>
      VERBATIM)
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSEL_MODULES ${name})
  if(NOT M_FIXTURE)
    tessel_register_deliverable(${name} ${M_XML} "${sides}" "${M_CHECKS}" ${M_DIR})
  endif()
endfunction()

# The VERSIONINFO resource that Windows' file properties and hosts show: the project's version,
# the module's display name from its description, and the file's own name.
function(tessel_version_info out name xml)
  file(READ ${xml} text)
  string(REGEX MATCH "<Plugin[^>]*[ \t\r\n]name=\"([^\"]*)\"" found "${text}")
  set(display ${name})
  if(found)
    set(display "${CMAKE_MATCH_1}")
  endif()
  string(REPLACE "\"" "\"\"" display "${display}")
  set(v ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(${out} "LANGUAGE 9, 1
1 VERSIONINFO
FILEVERSION ${v}
PRODUCTVERSION ${v}
FILEOS 0x40004
FILETYPE 0x2
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"040904B0\"
    BEGIN
      VALUE \"CompanyName\", \"Tessel\"
      VALUE \"FileDescription\", \"${display}\"
      VALUE \"FileVersion\", \"${PROJECT_VERSION}\"
      VALUE \"InternalName\", \"${name}\"
      VALUE \"OriginalFilename\", \"${name}.dll\"
      VALUE \"ProductName\", \"Tessel\"
      VALUE \"ProductVersion\", \"${PROJECT_VERSION}\"
    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", 0x409, 1200
  END
END
" PARENT_SCOPE)
endfunction()

# The manifest row of a deliverable: name, identifier (read from its description), kind, checks.
function(tessel_register_deliverable name xml sides checks dir)
  file(READ ${xml} text)
  string(REGEX MATCH "<Plugin[ \t\r\n]+id=\"([^\"]*)\"" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "${xml}: no <Plugin id=\"...\"> found")
  endif()
  set(kind audio)
  if("gui" IN_LIST sides)
    set(kind gui)
  endif()
  set(checked no)
  if(checks)
    set(checked yes)
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSEL_DELIVERABLES ${name})
  set_property(GLOBAL PROPERTY TESSEL_ROW_${name} "${name}\t${CMAKE_MATCH_1}\t${kind}\t${checked}")
  # The user guide's notes on the module live beside it, and so do the facts the tools and the
  # page know of it beyond its description (limits, slider ranges, the files a loader reads).
  if(EXISTS ${dir}/notes.md)
    set_property(GLOBAL PROPERTY TESSEL_NOTES_${name} ${dir}/notes.md)
  endif()
  if(EXISTS ${dir}/facts.json)
    set_property(GLOBAL PROPERTY TESSEL_FACTS_${name} ${dir}/facts.json)
  endif()
endfunction()

# Writes <build>/deliverables.tsv, the one list of what the build ships: a header line, then one
# line per deliverable, sorted by name. The release script and the tests read it; every test
# program depends on the target tessel_deliverables, which builds them all.
function(tessel_write_manifest)
  get_property(names GLOBAL PROPERTY TESSEL_DELIVERABLES)
  list(SORT names)
  set(out "name\tidentifier\tkind\tchecked\n")
  foreach(n ${names})
    get_property(row GLOBAL PROPERTY TESSEL_ROW_${n})
    string(APPEND out "${row}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/deliverables.tsv CONTENT "${out}")
  add_custom_target(tessel_deliverables DEPENDS ${names})
endfunction()

# tessel_add_test(<name> SOURCES <files>... [LIBS <libs>...])
#
# One GoogleTest program, run by CTest natively, under the sanitizers, and under Wine for the
# Windows build. Its results go to <build>/test-results/<name>.xml for the run's summary.
function(tessel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tessel_light_optimisation(${name})
  target_link_libraries(${name} PRIVATE tessel_host ${T_LIBS} tessel_gtest_main)
  add_dependencies(${name} tessel_deliverables)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:../test-results/${name}.xml
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# tessel_header_only(<target> <folder>...): an interface library of Debian's header-only libraries
# for the cross builds, named by their folders under /usr/include. The cross compiler sees them
# through a folder that holds links to them and nothing else, never through /usr/include itself.
function(tessel_header_only target)
  set(inc ${CMAKE_CURRENT_BINARY_DIR}/${target}-include)
  file(MAKE_DIRECTORY ${inc})
  foreach(lib ${ARGN})
    if(NOT EXISTS ${inc}/${lib})
      file(CREATE_LINK /usr/include/${lib} ${inc}/${lib} SYMBOLIC)
    endif()
  endforeach()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${inc})
endfunction()

# Tests and tools build with light optimisation in a release build: their own speed hardly
# matters (the plug-ins they drive keep the full one), and their template-heavy sources build in
# little more than half the time, which counts on a two-core machine.
function(tessel_light_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
endfunction()

# A room of the tessel program: lightly optimised like the tests, and built in batches that read
# the heavy header-only libraries (CLI11, nlohmann-json) once, which saves much of the program's
# build on two cores.
function(tessel_tool_library target)
  tessel_light_optimisation(${target})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()
