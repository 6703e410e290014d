# Every text marked in the sources has its English: lupdate is run over a
# copy of each .ts file (the tree's stays as it is), and a text it finds new,
# or one left without a translation, fails with its source text.
#   cmake -DLUPDATE=… -DARGS=… -DTS=a.ts;b.ts -DOUT=dir -P translation_complete.cmake
file(MAKE_DIRECTORY ${OUT})
set(failed "")
foreach(ts IN LISTS TS)
  get_filename_component(name ${ts} NAME)
  configure_file(${ts} ${OUT}/${name} COPYONLY)
  execute_process(COMMAND ${LUPDATE} -silent ${ARGS} -ts ${OUT}/${name} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${name}")
  endif()
  file(READ ${OUT}/${name} body)
  string(REGEX MATCHALL "<source>[^<]*</source>[ \n\r\t]*<translation type=\"unfinished\"" open "${body}")
  foreach(m IN LISTS open)
    string(REGEX REPLACE "<source>([^<]*)</source>.*" "\\1" text "${m}")
    string(APPEND failed "\n  ${name}: ${text}")
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "Texts without their English (cmake --build build --target orvelle_lupdate,"
                      " then translate them):${failed}")
endif()
