// VstInstInterface: the editor's interface into the plug-in object, 22 operations in a fixed
// order. The plug-in class implements every operation but reserved3, whose body is here.
// Thread: each operation says which thread calls it; none takes a lock that the audio thread
// could wait on.
#pragma once

#include <cstdint>

class PresetLibrarySettings;

class VstInstInterface {
public:
    // Parameters (any thread).
    virtual void setParameter(std::int32_t index, float value) = 0;
    virtual void setParameterAutomated(std::int32_t index, float value) = 0;
    virtual float getParameter(std::int32_t index) = 0;
    virtual void reserved1(std::int32_t a, std::int32_t b) = 0;
    virtual std::int32_t reserved2(std::int32_t a) = 0;
    // A note from the editor's keyboard (UI thread).
    virtual void playNote(std::int32_t note, std::int32_t velocity, std::int32_t channel) = 0;
    // Texts of GUI indexes 0..1028 in the plug-in's one text buffer, overwritten by the next
    // call (UI thread).
    virtual const char* getParameterValueText(std::int32_t guiIndex) = 0;
    virtual const char* getParameterLongName(std::int32_t guiIndex) = 0;
    // MIDI learn (UI thread).
    virtual void assignController(std::int32_t parameter, std::int32_t controller) = 0;
    virtual std::int32_t getController(std::int32_t parameter) = 0;
    virtual std::int32_t queueLearn(std::int32_t parameter) = 0;
    virtual void cancelLearn() = 0;
    virtual void clearControllers() = 0;
    virtual void unassignController(std::int32_t controller) = 0;
    virtual bool isLearnable(std::int32_t parameter) = 0;
    virtual std::int32_t reserved3(std::int32_t a) {
        (void)a;
        return 0;
    }
    // Edit gestures, window size, vendor texts (UI thread).
    virtual bool beginEdit(std::int32_t index) = 0;
    virtual bool endEdit(std::int32_t index) = 0;
    virtual bool sizeWindow(std::int32_t width, std::int32_t height) = 0;
    virtual bool getVendorString(char* text) = 0;
    virtual bool getHostVendorString(char* text) = 0;
    virtual PresetLibrarySettings* getSettings() = 0;

protected:
    ~VstInstInterface() = default;
};
