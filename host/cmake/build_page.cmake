# Builds the page with Vite into OUT_DIR; run by the build as `cmake -P`.
#   -DUI_DIR=<ui folder> -DOUT_DIR=<output folder> -DSTAMP=<file touched on success>
if(NOT EXISTS "${UI_DIR}/node_modules")
  message(FATAL_ERROR
    "The page's packages are not installed: ${UI_DIR}/node_modules is missing. "
    "Run scripts/setup.sh (or `npm ci` in ui/) first.")
endif()
find_program(NPM npm REQUIRED)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "PELMORA_UI_OUT_DIR=${OUT_DIR}" "${NPM}" run build
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The page build (npm run build in ${UI_DIR}) failed: ${result}")
endif()
file(TOUCH "${STAMP}")
