/*
 * Defines two shared error values and the default capability lookup, which casts the processor to
 * each optional interface and records the results in one struct.
 */
#include "framework/contracts/plugin.h"

namespace velkin::framework {

const Error ErrNotImplemented = Error::New("not implemented");
const Error ErrInvalidArgument = Error::New("invalid argument");

// The one place that asks an object's type what it implements; everything
// else reads the record this returns.
Capabilities Processor::Offers() {
  Capabilities c;
  // Processor does not derive from these interfaces, so the cast has to go through the object's
  // dynamic type. Null means not implemented; otherwise the pointer refers into this same object
  // and must not outlive it.
  c.state = dynamic_cast<StatefulProcessor*>(this);
  c.controllerParameters = dynamic_cast<ControllerParameterProcessor*>(this);
  c.automation = dynamic_cast<AutomationParameterProcessor*>(this);
  c.factoryPrograms = dynamic_cast<FactoryProgramProvider*>(this);
  c.latencyChange = dynamic_cast<LatencyChangeProcessor*>(this);
  c.processingState = dynamic_cast<ProcessingStateProcessor*>(this);
  c.terminating = dynamic_cast<TerminatingProcessor*>(this);
  c.outputEventCapacity = dynamic_cast<OutputEventCapacityProvider*>(this);
  c.midiControllers = dynamic_cast<MIDIControllerMapper*>(this);
  c.hostCallObserver = dynamic_cast<HostCallObserver*>(this);
  c.editorState = dynamic_cast<EditorStateProvider*>(this);
  c.editor = dynamic_cast<EditorProvider*>(this);
  return c;
}

}  // namespace velkin::framework
