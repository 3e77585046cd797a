/*
 * Plays the host's side for one plug-in effect and answers what it asks back. Control starts in
 * load, which resolves the entry symbols, then instantiate, which keeps the effect record that the
 * dispatcher, processing and parameter calls go through; without a record they do nothing or
 * answer 0. Calls from the plug-in enter at a static callback, find their host through the
 * record's user field or, during creation, a per-thread pointer, and are logged before being
 * answered from the configured values. After a close the library stays loaded.
 */
#include "tests/support/vsthost/vst_test_host.h"

#include "tests/support/vsthost/midi_events.h"

#include <cstring>
#include <dlfcn.h>

namespace tw::test {

namespace {

using EntryProc = AEffect* (*)(audioMasterCallback);

// The host that is creating an effect: the plug-in may call back before its record is known.
thread_local VstTestHost* tCreatingHost = nullptr;

constexpr std::size_t kGuardBytes = 32;
// A non-zero byte, so that a terminator written just past a text buffer shows up as a change.
constexpr char kGuard = '\x5a';

} // namespace

AudioBlock::AudioBlock(int inputs, int outputs, int frameCount, float inputValue, float outputValue)
    : in(static_cast<std::size_t>(inputs),
         std::vector<float>(static_cast<std::size_t>(frameCount), inputValue)),
      out(static_cast<std::size_t>(outputs),
          std::vector<float>(static_cast<std::size_t>(frameCount), outputValue)),
      frames(frameCount) {
    // The channel buffers have their final size here, so their addresses can be kept; resizing a
    // channel later would leave a stale pointer in the list handed to the plug-in.
    for (auto& channel : in)
        inPtrs.push_back(channel.data());
    for (auto& channel : out)
        outPtrs.push_back(channel.data());
}

VstTestHost::VstTestHost(HostAnswers answers) : answers_(std::move(answers)) {}

VstTestHost::~VstTestHost() {
    close();
    if (library_ != nullptr) dlclose(library_);
}

bool VstTestHost::load(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath.front() != '/') {
        error_ = "not an absolute path: " + absolutePath;
        return false;
    }
    library_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
        return false;
    }
    pluginMain_ = dlsym(library_, "VSTPluginMain");
    // A missing main is no failure: the pointer stays null and instantiate(true) then answers
    // null.
    main_ = dlsym(library_, "main");
    if (pluginMain_ == nullptr) {
        error_ = "no VSTPluginMain in " + absolutePath;
        return false;
    }
    return true;
}

AEffect* VstTestHost::instantiate(bool viaMain) {
    void* symbol = viaMain ? main_ : pluginMain_;
    // One effect at a time: a second call answers null until the first effect has been closed.
    if (symbol == nullptr || effect_ != nullptr) return nullptr;
    EntryProc entry = nullptr;
    static_assert(sizeof entry == sizeof symbol);
    std::memcpy(&entry, &symbol, sizeof entry);
    VstTestHost* previous = tCreatingHost;
    // Callbacks made inside the entry call come before user is set below, so hostCallback falls
    // back on this pointer. The former value is put back afterwards, so a creation nested in
    // another on the same thread does not lose the outer host.
    tCreatingHost = this;
    AEffect* created = entry(&VstTestHost::hostCallback);
    tCreatingHost = previous;
    if (created != nullptr) {
        created->user = this;
        effect_ = created;
    }
    return created;
}

void VstTestHost::close() {
    if (effect_ == nullptr) return;
    AEffect* closing = effect_;
    // Cleared before the call, so a close or dispatch arriving while effClose runs finds no effect
    // and cannot close it twice.
    effect_ = nullptr;
    closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f);
}

std::vector<HostCall> VstTestHost::calls() const {
    const std::lock_guard<std::mutex> hold(callsLock_);
    return calls_;
}

void VstTestHost::clearCalls() {
    const std::lock_guard<std::mutex> hold(callsLock_);
    calls_.clear();
}

std::vector<HostCall> VstTestHost::callsOf(VstInt32 opcode) const {
    const std::lock_guard<std::mutex> hold(callsLock_);
    std::vector<HostCall> found;
    for (const HostCall& call : calls_) {
        if (call.opcode == opcode) found.push_back(call);
    }
    return found;
}

VstIntPtr VstTestHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
    if (effect_ == nullptr) return 0;
    // An effClose sent by hand must also drop the record, or the destructor would send it a second
    // time.
    if (opcode == effClose) {
        AEffect* closing = effect_;
        effect_ = nullptr;
        return closing->dispatcher(closing, opcode, index, value, ptr, opt);
    }
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

VstTestHost::TextAnswer VstTestHost::dispatchText(VstInt32 opcode, VstInt32 index,
                                                  std::size_t bufferBytes, VstIntPtr value) {
    // Heap storage of exactly the buffer plus guards, so AddressSanitizer also sees overruns
    // past the guards.
    std::vector<char> storage(bufferBytes + kGuardBytes, kGuard);
    TextAnswer answer;
    answer.result = dispatch(opcode, index, value, storage.data());
    const char* end = static_cast<const char*>(std::memchr(storage.data(), '\0', bufferBytes));
    answer.terminated = end != nullptr;
    answer.text.assign(storage.data(), end != nullptr
                                           ? static_cast<std::size_t>(end - storage.data())
                                           : bufferBytes);
    for (std::size_t i = bufferBytes; i < storage.size(); ++i) {
        if (storage[i] != kGuard) answer.overran = true;
    }
    return answer;
}

void VstTestHost::process(AudioBlock& block) {
    if (effect_ != nullptr && effect_->process != nullptr) {
        effect_->process(effect_, block.inputs(), block.outputs(), block.frames);
    }
}

void VstTestHost::processReplacing(AudioBlock& block) {
    if (effect_ != nullptr && effect_->processReplacing != nullptr) {
        effect_->processReplacing(effect_, block.inputs(), block.outputs(), block.frames);
    }
}

void VstTestHost::setParameter(VstInt32 index, float value) {
    if (effect_ != nullptr) effect_->setParameter(effect_, index, value);
}

float VstTestHost::getParameter(VstInt32 index) {
    return effect_ != nullptr ? effect_->getParameter(effect_, index) : 0.0f;
}

VstIntPtr VstTestHost::sendMidi(const std::vector<VstMidiEvent>& events) {
    // The block holds its own copy of the events and lives until dispatch returns, so the pointers
    // in it are good only during that call.
    EventBlock block(events);
    return dispatch(effProcessEvents, 0, 0, block.get());
}

VstMidiEvent VstTestHost::midi(unsigned char status, unsigned char data1, unsigned char data2,
                               VstInt32 deltaFrames) {
    return midiEvent(status, data1, data2, deltaFrames);
}

VstIntPtr VstTestHost::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                    VstIntPtr value, void* ptr, float opt) {
    // The record's user field wins when set. A callback with neither source, such as one from
    // another thread during creation, is answered 0 and not recorded.
    VstTestHost* host = effect != nullptr && effect->user != nullptr
                            ? static_cast<VstTestHost*>(effect->user)
                            : tCreatingHost;
    return host != nullptr ? host->answer(effect, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr VstTestHost::answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                              void* ptr, float opt) {
    HostCall call{opcode, index, value, opt, effect != nullptr, {}};
    if (opcode == audioMasterCanDo && ptr != nullptr) call.text = static_cast<const char*>(ptr);
    {
        const std::lock_guard<std::mutex> hold(callsLock_);
        calls_.push_back(call);
    }

    auto writeText = [&](const std::string& text) -> VstIntPtr {
        if (ptr == nullptr) return 0;
        // The extra byte is the terminator: "Test Host" takes 10 bytes of the plug-in's buffer.
        std::memcpy(ptr, text.c_str(), text.size() + 1);
        return answers_.textAnswer;
    };

    switch (opcode) {
    case audioMasterVersion:
        return answers_.version;
    case audioMasterCurrentId:
        return answers_.currentId;
    case audioMasterGetTime:
        if (!answers_.timeInfo) return 0;
        // The plug-in receives a pointer, so the answer is copied into a member that outlives this
        // call; the next request overwrites it.
        timeInfo_ = *answers_.timeInfo;
        return reinterpret_cast<VstIntPtr>(&timeInfo_);
    case audioMasterGetSampleRate:
        return answers_.sampleRate;
    case audioMasterGetBlockSize:
        return answers_.blockSize;
    case audioMasterGetVendorString:
        return writeText(answers_.vendor);
    case audioMasterGetProductString:
        return writeText(answers_.product);
    case audioMasterGetVendorVersion:
        return answers_.vendorVersion;
    case audioMasterCanDo: {
        if (ptr == nullptr) return 0;
        auto found = answers_.canDo.find(static_cast<const char*>(ptr));
        return found != answers_.canDo.end() ? found->second : 0;
    }
    default: {
        auto found = answers_.fixed.find(opcode);
        return found != answers_.fixed.end() ? found->second : 0;
    }
    }
}

} // namespace tw::test
