// Process entry of Pelmora Till.
#include "host/app_context.h"
#include "host/embedded_page.h"
#include "host/run.h"

int main() {
  return pelmora::host::run(
      [] { return pelmora::host::buildAppContext(pelmora::host::embeddedPage()); });
}
