#pragma once

// The section viewer: renders the section MenuRow into PageBuffer and lets the reader scroll
// it; returns when the reader leaves.

void ViewSection();
