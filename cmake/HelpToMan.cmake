# Writes a man page from a program's own --help text, so the two cannot say different things.
#   cmake -DPROGRAM=exe -DNAME=name -DSUMMARY=text -DVERSION=x.y [-DCOMMANDS=a,b]
#     [-DSECTIONS=file] [-DSEEALSO=a,b] -DOUT=file.1 -P HelpToMan.cmake
# The page: title, NAME line, the --help text as it prints (no filling), for each of COMMANDS
# a subsection with "NAME COMMAND --help", then the sections of SECTIONS (a line "== TITLE"
# starts one, the lines after it are its text as written: ENVIRONMENT, FILES, EXIT STATUS),
# and SEE ALSO with the pages of SEEALSO.
foreach(var PROGRAM NAME SUMMARY VERSION OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "HelpToMan.cmake: -D${var}=... is missing")
  endif()
endforeach()

# The text as roff input: a backslash is roff's escape, "-" would print as a typographic hyphen
# (options could not be copied), and a line starting with "." or "'" would be a request.
function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(help_of args out)
  execute_process(COMMAND "${PROGRAM}" ${args} --help
    OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "HelpToMan.cmake: '${PROGRAM} ${args} --help' gave ${rc}: ${err}")
  endif()
  roff_escape("${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(TOUPPER "${NAME}" title)
roff_escape("${NAME}" name_roff)
roff_escape("${SUMMARY}" summary_roff)
string(STRIP "${name_roff}" name_roff)
help_of("" help)
set(page ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${name_roff} \\- ${summary_roff}")
string(APPEND page ".SH DESCRIPTION\n.nf\n${help}.fi\n")
string(REPLACE "," ";" COMMANDS "${COMMANDS}")
foreach(command IN LISTS COMMANDS)
  help_of("${command}" help)
  string(APPEND page ".SS ${name_roff} ${command}\n.nf\n${help}.fi\n")
endforeach()

if(DEFINED SECTIONS AND NOT SECTIONS STREQUAL "")
  file(READ "${SECTIONS}" sections)
  roff_escape("${sections}" sections)
  # "== TITLE" lines (escaped as "==" stays) become section headings, the text between them
  # unfilled as it is written.
  string(REGEX REPLACE "(^|\n)== ([^\n]*)\n" "\\1.fi\n.SH \\2\n.nf\n" sections "${sections}")
  string(REGEX REPLACE "^\\.fi\n" "" sections "${sections}")
  string(APPEND page "${sections}.fi\n")
endif()
if(DEFINED SEEALSO AND NOT SEEALSO STREQUAL "")
  string(REPLACE "," ";" SEEALSO "${SEEALSO}")
  set(refs)
  foreach(other IN LISTS SEEALSO)
    if(NOT other STREQUAL NAME)
      roff_escape("${other}" other_roff)
      string(STRIP "${other_roff}" other_roff)
      list(APPEND refs "\\fB${other_roff}\\fR(1)")
    endif()
  endforeach()
  list(JOIN refs ", " refs)
  string(APPEND page ".SH SEE ALSO\n${refs}\n")
endif()

# Only a changed page is written, so an unchanged one keeps its time stamp.
file(WRITE "${OUT}.tmp" "${page}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
