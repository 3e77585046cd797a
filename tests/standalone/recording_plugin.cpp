// The recording test plug-in (see recording_plugin.h), written on the raw effect record so that
// nothing between the host and the record hides what the host does.
#include "tests/standalone/recording_plugin.h"

#include <cstring>

namespace {

// The host enters through the symbol `main`, and create answers with an effect record whose
// function pointers lead back into this code. Those that need the instance find it through the
// record's object field and claim a slot in gLog for what they saw. The same log carries settings
// the other way: channel counts, the value to add, and whether creation answers null. An instance
// lives from create until effClose deletes it, record included.
recording::Log gLog;

// The effect record is embedded, so the pointer the host holds is valid exactly as long as the
// instance.
struct Instance {
    AEffect effect{};
    audioMasterCallback host = nullptr;
    int number = 0;
};

Instance* instanceOf(AEffect* effect) {
    return static_cast<Instance*>(effect->object);
}

// The atomic increment gives each caller its own slot without a lock. The count keeps rising when
// the log is full: call 8193 gets index 8192 and a null pointer, so callers must check, and a
// reader must cap the count at kMaxCalls.
recording::Call* nextCall(int instance, recording::Kind kind) {
    const int at = gLog.count.fetch_add(1);
    if (at >= recording::kMaxCalls) return nullptr;
    recording::Call* c = &gLog.calls[at];
    c->instance = instance;
    c->kind = kind;
    return c;
}

// Asks the host and records the question with the answer.
VstIntPtr ask(Instance* self, AEffect* effect, const recording::HostQuestion& q) {
    char text[128];
    // The filler makes visible a host that writes nothing or leaves out the terminator. Only the
    // first 40 of these 128 bytes reach the log.
    std::memset(text, 'x', sizeof text);
    const bool textQuestion =
        q.opcode == audioMasterGetVendorString || q.opcode == audioMasterGetProductString;
    void* ptr = textQuestion && q.ptr == nullptr ? text : q.ptr;
    // Taken before the host runs, since the host may set the field during the call.
    const bool withUser = effect != nullptr && effect->user != nullptr;
    const VstIntPtr answer = self->host(effect, q.opcode, q.index, q.value, ptr, q.opt);
    // The slot is claimed after the host has answered, so calls the host makes into the plug-in
    // meanwhile stand earlier in the log.
    if (recording::Call* c = nextCall(self->number, recording::Kind::HostAnswer)) {
        c->opcode = q.opcode;
        c->index = q.index;
        c->value = q.value;
        c->answer = answer;
        c->withUser = withUser;
        if (textQuestion && ptr == text) std::memcpy(c->text, text, sizeof c->text);
    }
    return answer;
}

VstIntPtr dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt) {
    Instance* self = instanceOf(effect);
    // Recorded before the opcode is handled, so effClose still leaves its entry and a question
    // asked from here follows its cause.
    recording::Call* c = nextCall(self->number, recording::Kind::Dispatch);
    if (c != nullptr) {
        c->opcode = opcode;
        c->index = index;
        c->value = value;
        c->opt = opt;
    }
    switch (opcode) {
    case effClose:
        gLog.instancesAlive.fetch_sub(1);
        delete self;
        return 0;
    case effProcessEvents: {
        const auto* list = static_cast<const VstEvents*>(ptr);
        if (c == nullptr || list == nullptr) return 1;
        c->events = list->numEvents;
        // A list of 20 events is logged with its full count of 20 but only the first 17 messages,
        // the size of the array.
        for (int i = 0; i < list->numEvents && i < 17; ++i) {
            const auto* e = reinterpret_cast<const VstMidiEvent*>(list->events[i]);
            // Without the casts a signed char of 0x90 would widen to 0xFFFFFF90 and set every
            // higher byte.
            c->midi[i] = static_cast<unsigned char>(e->midiData[0]) |
                         static_cast<unsigned char>(e->midiData[1]) << 8 |
                         static_cast<unsigned char>(e->midiData[2]) << 16;
            if (i == 0) c->deltaFrames = e->deltaFrames;
        }
        return 1;
    }
    case effEditGetRect: {
        // Static because the host receives a pointer to it and reads it after this call returns.
        static ERect rect{0, 0, 300, 500};
        if (ptr != nullptr) *static_cast<ERect**>(ptr) = &rect;
        return 1;
    }
    case effGetChunk: {
        static char chunk[16] = "recorded chunk";
        if (ptr != nullptr) *static_cast<void**>(ptr) = chunk;
        // 16 bytes: the 14 characters and two zeros.
        return sizeof chunk;
    }
    case effEditIdle:
        if (gLog.sizeWindowOnIdle.load()) ask(self, effect, {audioMasterSizeWindow, 1, 1});
        return 0;
    case effVendorSpecific:
        if (index == recording::kAskHost && ptr != nullptr)
            return ask(self, effect, *static_cast<const recording::HostQuestion*>(ptr));
        return 0;
    default:
        return 0;
    }
}

// Adds to the outputs instead of overwriting them: two instances at 0.25 on the same cleared
// buffer leave 0.5. Instance 64 wraps round to the value of instance 0.
void process(AEffect* effect, float** /*inputs*/, float** outputs, VstInt32 frames) {
    Instance* self = instanceOf(effect);
    const float add = gLog.addValue[self->number % recording::kMaxInstances].load();
    for (int c = 0; c < effect->numOutputs; ++c)
        for (int i = 0; i < frames; ++i)
            outputs[c][i] += add;
    if (!gLog.recordProcess.load()) return;
    if (recording::Call* c = nextCall(self->number, recording::Kind::Process)) c->frames = frames;
}

// Values set are dropped; parameter 3 reads 0.03 whatever the host wrote.
void setParameter(AEffect*, VstInt32, float) {}
float getParameter(AEffect*, VstInt32 index) {
    return static_cast<float>(index) / 100.0f;
}

AEffect* create(audioMasterCallback host) {
    auto* self = new Instance;
    self->host = host;
    // Log::clear does not reset this counter, so numbers run on for as long as the library stays
    // loaded.
    self->number = gLog.instancesCreated.fetch_add(1);
    // What the host answers while its entry call runs: no record yet for some questions.
    for (VstInt32 opcode : {audioMasterVersion, audioMasterCurrentId, audioMasterGetVendorString,
                            audioMasterGetProductString})
        ask(self, nullptr, {opcode});
    AEffect& e = self->effect;
    e.magic = kEffectMagic;
    e.dispatcher = &dispatcher;
    e.process = &process;
    e.setParameter = &setParameter;
    e.getParameter = &getParameter;
    e.numPrograms = 1;
    e.numParams = 7;
    e.numInputs = gLog.inputs.load();
    e.numOutputs = gLog.outputs.load();
    e.flags = effFlagsIsSynth | effFlagsProgramChunks;
    e.object = self;
    // Asked with the record before the host took it: the user field is still empty.
    ask(self, &e, {audioMasterGetTime});
    ask(self, &e, {audioMasterSizeWindow, 10, 20});
    // Refusing only here leaves all the questions above in the log. The instance was not yet
    // counted as alive, and it is deleted here because the host gets no record to close.
    if (gLog.mainAnswersNull.load()) {
        delete self;
        return nullptr;
    }
    gLog.instancesAlive.fetch_add(1);
    return &e;
}

} // namespace

extern "C" __attribute__((visibility("default"))) recording::Log* recordingPluginLog() {
    return &gLog;
}

// The assembler label exports the entry under the name `main`, which C++ reserves for the
// program's own function. It has to stand on a declaration ahead of the definition.
extern "C" __attribute__((visibility("default"))) AEffect*
recordingPluginMain(audioMasterCallback host) __asm__("main");
// A null host is refused at once, because create calls it before returning.
extern "C" AEffect* recordingPluginMain(audioMasterCallback host) {
    return host != nullptr ? create(host) : nullptr;
}
