# Writes the page's index.html at build time: the configured page (its
# credits and sound set-ups are in already) with the show's timeline, as
# the native build's hazeloop-framehash --timeline finds it in an
# uninterrupted run, at @HAZELOOP_STEPS@ (a JSON list of [step, name,
# retrace, seconds]) and @HAZELOOP_END@ (the show's end in seconds).
#   cmake -DTOOL=hazeloop-framehash -DIN=index.html.in -DOUT=index.html -P page_timeline.cmake
execute_process(COMMAND ${TOOL} --timeline OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} --timeline failed (${_rc})")
endif()
string(REPLACE "\n" ";" _lines "${_out}")
set(_steps "")
set(_end "")
foreach(_line ${_lines})
  if(_line MATCHES "^step ([0-9]+) ([a-z0-9-]+) ([0-9]+) ([0-9.]+)$")
    if(NOT _steps STREQUAL "")
      string(APPEND _steps ",")
    endif()
    string(APPEND _steps "[${CMAKE_MATCH_1},\"${CMAKE_MATCH_2}\",${CMAKE_MATCH_3},${CMAKE_MATCH_4}]")
  elseif(_line MATCHES "^end ([0-9]+) ([0-9.]+)$")
    set(_end "${CMAKE_MATCH_2}")
  elseif(NOT _line STREQUAL "")
    message(FATAL_ERROR "${TOOL} --timeline: a line that is not a step or the end: ${_line}")
  endif()
endforeach()
if(_steps STREQUAL "" OR _end STREQUAL "")
  message(FATAL_ERROR "${TOOL} --timeline gave no steps or no end")
endif()
# In an attribute between double quotes.
string(REPLACE "\"" "&quot;" HAZELOOP_STEPS "[${_steps}]")
set(HAZELOOP_END "${_end}")
configure_file(${IN} ${OUT} @ONLY)
