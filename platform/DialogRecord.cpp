/*
 * Gives the signature and id each dialog control is found by; the rows must follow the order of
 * SettingsControl.
 */
#include "platform/DialogRecord.h"

const DialogControlName kSettingsControls[kSettingsControlCount] = {
    {"scre", 50}, {"deta", 51}, {"soun", 52}, {"soun", 53}, {"chec", 54}, {"chec", 55},
    {"chec", 56}, {"chec", 57}, {"chec", 65}, {"chec", 66}, {"chec", 67},
};
const DialogControlName kTabControl = {"tabs", 128};
const DialogControlName kImageView = {"mVue", 130};
