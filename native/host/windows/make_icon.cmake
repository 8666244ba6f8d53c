# Makes Velinor.exe's icon from the page's icon: the SVG drawn at the sizes Windows asks for,
# packed into one .ico (PNG entries).
# Run at build time:  cmake -DSVG=... -DOUT=... -DWORK=... -P make_icon.cmake
find_program(RSVG rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
file(MAKE_DIRECTORY "${WORK}")
set(pngs "")
foreach(size 16 20 24 32 40 48 64 256)
  set(png "${WORK}/icon-${size}.png")
  execute_process(COMMAND "${RSVG}" -w ${size} -h ${size} -o "${png}" "${SVG}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rsvg-convert failed on ${SVG} at ${size} px")
  endif()
  # The largest entry stays PNG-compressed inside the .ico; the others become bitmaps.
  if(size EQUAL 256)
    list(APPEND pngs "--raw=${png}")
  else()
    list(APPEND pngs "${png}")
  endif()
endforeach()
execute_process(COMMAND "${ICOTOOL}" -c -o "${OUT}" ${pngs} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "icotool failed")
endif()
