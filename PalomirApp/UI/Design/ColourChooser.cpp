/*
 * Hands out the installed chooser if there is one, else a single dialog-backed chooser, built on
 * the first call to current() and shared by all later ones.
 */
#include "UI/Design/ColourChooser.h"

#include "UI/Design/DialogColourChooser.h"

namespace palomir {

namespace {

ColourChooser* colourChooserInstalled = nullptr;

} // namespace

ColourChooser& ColourChooser::current()
{
    static DialogColourChooser dialog;
    return colourChooserInstalled ? *colourChooserInstalled : dialog;
}

void ColourChooser::install(ColourChooser* chooser)
{
    colourChooserInstalled = chooser;
}

} // namespace palomir
