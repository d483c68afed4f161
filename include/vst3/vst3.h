/* VST 3 C binary interface: everything the module offers or calls. */
#ifndef VST3_VST3_H
#define VST3_VST3_H

#include "vst3/base.h"
#include "vst3/component.h"
#include "vst3/controller.h"
#include "vst3/events.h"
#include "vst3/types.h"
#include "vst3/view.h"
#include "vst3/vsttypes.h"

#endif /* VST3_VST3_H */
