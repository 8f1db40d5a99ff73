# Report templates: readable XML read by the report engine as they are, one folder per template
# set ("Report/<set>/<report name>.xml").
file(GLOB_RECURSE report_templates CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
     "${CMAKE_CURRENT_SOURCE_DIR}/Report/*.xml")
foreach(template ${report_templates})
  quarno_copy("${template}" "${template}")
endforeach()
