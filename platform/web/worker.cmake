# Writes the page's service worker, DIR/zoetron-worker.js, from TEMPLATE:
# the files it keeps for use without the network (the page, the player's
# module and WebAssembly, the icons, the manifest and the demo), each with
# the SHA-256 of its content, under which the worker caches it. A file whose
# content changes changes the worker, which the browser then installs at the
# next visit. The worker is rewritten only when its text changes.
#   cmake -DDIR=build-web -DTEMPLATE=platform/web/zoetron-worker.js.in -P platform/web/worker.cmake
file(GLOB files RELATIVE ${DIR} LIST_DIRECTORIES false
     ${DIR}/*.html ${DIR}/*.js ${DIR}/*.wasm ${DIR}/*.webmanifest ${DIR}/*.css
     ${DIR}/icons/* ${DIR}/demo/*)
list(REMOVE_ITEM files zoetron-worker.js)
list(SORT files)
set(ZOE_WORKER_FILES "")
set(all "")
foreach(name ${files})
  file(SHA256 ${DIR}/${name} hash)
  string(APPEND ZOE_WORKER_FILES "  '${name}': '${hash}',\n")
  string(APPEND all "${name} ${hash}\n")
endforeach()
string(SHA256 ZOE_WORKER_VERSION "${all}")
string(SUBSTRING ${ZOE_WORKER_VERSION} 0 16 ZOE_WORKER_VERSION)
configure_file(${TEMPLATE} ${DIR}/zoetron-worker.js @ONLY)
