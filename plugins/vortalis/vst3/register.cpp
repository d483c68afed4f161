// Start-up registration of the phaser's product. Compiled into the module
// itself: a static initializer in an archive member that nothing references
// would be dropped by the linker, and the module would load with no classes.
#include "product/product.h"
#include "vortalis/editor/editor.h"
#include "vortalis/processor/processor.h"
#include "vortalis/vst3/product.h"

namespace {

// Runs while the library loads, before the host can call an entry point.
// The fixed class table cannot fail registration; if it ever did, the load
// must fail loudly rather than serve a module without classes.
[[maybe_unused]] const bool kRegistered =
    (velkin::product::MustRegister(vortalis::Product()),
     vortalis::SetEditorFactory(&vortalis::CreateEditor), true);

}  // namespace
