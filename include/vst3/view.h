/* VST 3 C binary interface: the plug-in view and the Linux run loop
 * (IPlugView, IPlugFrame, IPlugViewContentScaleSupport, IRunLoop,
 * ITimerHandler, IEventHandler). */
#ifndef VST3_VIEW_H
#define VST3_VIEW_H

#include "vst3/base.h"
#include "vst3/vsttypes.h"

/* Declared up front because the function tables below refer to one another by pointer, as setFrame
   does with the frame. In C, a struct first named inside a parameter list is local to that
   prototype, so without these lines callers would pass an incompatible pointer type. */
struct Steinberg_ViewRect;
struct Steinberg_IPlugView;
struct Steinberg_IPlugFrame;
struct Steinberg_Linux_IEventHandler;
struct Steinberg_Linux_ITimerHandler;

/* The only platform type on Linux: the parent is an X11 window ID. */
#define Steinberg_kPlatformTypeX11EmbedWindowID "X11EmbedWindowID"

/* Holds four edges, not a position and a size: width is right - left and height is bottom - top.
   Edges 10, 20, 410, 320 describe a view 400 wide and 300 high. */
struct Steinberg_ViewRect {
  Steinberg_int32 left;
  Steinberg_int32 top;
  Steinberg_int32 right;
  Steinberg_int32 bottom;
};
typedef struct Steinberg_ViewRect Steinberg_ViewRect;

/* ---- IPlugView ---------------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_IPlugView_iid, 0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

/* The order of the slots is the binary contract: the caller reaches a method by its offset in the
   table, so inserting, removing or swapping entries makes it call the wrong function. The first
   three slots are the same in every interface here, which lets any interface pointer be queried
   and reference counted before its real type is known. */
struct Steinberg_IPlugViewVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*isPlatformTypeSupported)(void* thisInterface, Steinberg_FIDString type);
  /* With the X11 type the window ID itself travels in the pointer value of parent. It is converted
     back to an integer and must not be dereferenced. */
  Steinberg_tresult (*attached)(void* thisInterface, void* parent, Steinberg_FIDString type);
  Steinberg_tresult (*removed)(void* thisInterface);
  Steinberg_tresult (*onWheel)(void* thisInterface, float distance);
  Steinberg_tresult (*onKeyDown)(void* thisInterface, Steinberg_char16 key, Steinberg_int16 keyCode,
                                 Steinberg_int16 modifiers);
  Steinberg_tresult (*onKeyUp)(void* thisInterface, Steinberg_char16 key, Steinberg_int16 keyCode,
                               Steinberg_int16 modifiers);
  Steinberg_tresult (*getSize)(void* thisInterface, struct Steinberg_ViewRect* size);
  Steinberg_tresult (*onSize)(void* thisInterface, struct Steinberg_ViewRect* newSize);
  /* The state is a single byte, so an implementation has to keep Steinberg_TBool here and not
     widen it to int. */
  Steinberg_tresult (*onFocus)(void* thisInterface, Steinberg_TBool state);
  Steinberg_tresult (*setFrame)(void* thisInterface, struct Steinberg_IPlugFrame* frame);
  Steinberg_tresult (*canResize)(void* thisInterface);
  /* The rectangle is passed without const because the callee may change it to the nearest size it
     accepts; the caller reads it back after the call. */
  Steinberg_tresult (*checkSizeConstraint)(void* thisInterface, struct Steinberg_ViewRect* rect);
};
/* An interface pointer points at a struct whose first word is the table pointer. An implementation
   keeps this member at the start of its own object and recovers that object from thisInterface. */
struct Steinberg_IPlugView {
  const struct Steinberg_IPlugViewVtbl* lpVtbl;
};
/* The typedefs give C code the names without the struct keyword; C++ accepts them as harmless
   repeats. */
typedef struct Steinberg_IPlugViewVtbl Steinberg_IPlugViewVtbl;
typedef struct Steinberg_IPlugView Steinberg_IPlugView;

/* ---- IPlugFrame --------------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_IPlugFrame_iid, 0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

struct Steinberg_IPlugFrameVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  /* Runs in the opposite direction to the view's methods: the plug-in calls it on the frame it
     received through setFrame, naming its own view and the size it wants. */
  Steinberg_tresult (*resizeView)(void* thisInterface, struct Steinberg_IPlugView* view,
                                  struct Steinberg_ViewRect* newSize);
};
struct Steinberg_IPlugFrame {
  const struct Steinberg_IPlugFrameVtbl* lpVtbl;
};
typedef struct Steinberg_IPlugFrameVtbl Steinberg_IPlugFrameVtbl;
typedef struct Steinberg_IPlugFrame Steinberg_IPlugFrame;

/* ---- IPlugViewContentScaleSupport --------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_IPlugViewContentScaleSupport_iid, 0x65ED9690, 0x8AC44525,
                      0x8AADEF7A, 0x72EA703F);

struct Steinberg_IPlugViewContentScaleSupportVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  /* The factor is a float passed by value. A function defined with a double here would read the
     register wrongly, because the two formats have different bit layouts. */
  Steinberg_tresult (*setContentScaleFactor)(
      void* thisInterface, Steinberg_IPlugViewContentScaleSupport_ScaleFactor factor);
};
struct Steinberg_IPlugViewContentScaleSupport {
  const struct Steinberg_IPlugViewContentScaleSupportVtbl* lpVtbl;
};
typedef struct Steinberg_IPlugViewContentScaleSupportVtbl
    Steinberg_IPlugViewContentScaleSupportVtbl;
typedef struct Steinberg_IPlugViewContentScaleSupport Steinberg_IPlugViewContentScaleSupport;

/* ---- Linux::IEventHandler, Linux::ITimerHandler, Linux::IRunLoop -------- */

STEINBERG_DECLARE_IID(Steinberg_Linux_IEventHandler_iid, 0x561E65C9, 0x13A0496F, 0x813A2C35,
                      0x654D7983);

struct Steinberg_Linux_IEventHandlerVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  /* Returns nothing, so a handler can't report failure to the loop. The descriptor comes along so
     that one handler object can tell several registered descriptors apart. */
  void (*onFDIsSet)(void* thisInterface, Steinberg_Linux_FileDescriptor fd);
};
struct Steinberg_Linux_IEventHandler {
  const struct Steinberg_Linux_IEventHandlerVtbl* lpVtbl;
};
typedef struct Steinberg_Linux_IEventHandlerVtbl Steinberg_Linux_IEventHandlerVtbl;
typedef struct Steinberg_Linux_IEventHandler Steinberg_Linux_IEventHandler;

/* The macro writes each word most significant byte first, so 0x10BDD94F is stored as 10 BD D9 4F.
   IDs are compared as 16 raw bytes, and a word copied in native x86-64 order would not match. */
STEINBERG_DECLARE_IID(Steinberg_Linux_ITimerHandler_iid, 0x10BDD94F, 0x41424774, 0x821FAD8F,
                      0xECA72CA9);

struct Steinberg_Linux_ITimerHandlerVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  /* Carries no timer identity, so an object registered for two intervals can't see which one
     fired; separate handler objects keep them apart. */
  void (*onTimer)(void* thisInterface);
};
struct Steinberg_Linux_ITimerHandler {
  const struct Steinberg_Linux_ITimerHandlerVtbl* lpVtbl;
};
typedef struct Steinberg_Linux_ITimerHandlerVtbl Steinberg_Linux_ITimerHandlerVtbl;
typedef struct Steinberg_Linux_ITimerHandler Steinberg_Linux_ITimerHandler;

STEINBERG_DECLARE_IID(Steinberg_Linux_IRunLoop_iid, 0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

struct Steinberg_Linux_IRunLoopVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*registerEventHandler)(void* thisInterface,
                                            struct Steinberg_Linux_IEventHandler* handler,
                                            Steinberg_Linux_FileDescriptor fd);
  /* Takes no descriptor: the handler pointer alone identifies the registration, so it must be the
     same pointer that was given to registerEventHandler. */
  Steinberg_tresult (*unregisterEventHandler)(void* thisInterface,
                                              struct Steinberg_Linux_IEventHandler* handler);
  Steinberg_tresult (*registerTimer)(void* thisInterface,
                                     struct Steinberg_Linux_ITimerHandler* handler,
                                     Steinberg_Linux_TimerInterval milliseconds);
  /* As with event handlers, the pointer is the only key, so the object has to stay alive until
     this call has been made. */
  Steinberg_tresult (*unregisterTimer)(void* thisInterface,
                                       struct Steinberg_Linux_ITimerHandler* handler);
};
struct Steinberg_Linux_IRunLoop {
  const struct Steinberg_Linux_IRunLoopVtbl* lpVtbl;
};
typedef struct Steinberg_Linux_IRunLoopVtbl Steinberg_Linux_IRunLoopVtbl;
typedef struct Steinberg_Linux_IRunLoop Steinberg_Linux_IRunLoop;

#endif /* VST3_VIEW_H */
