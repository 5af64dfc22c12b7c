// What the tool and its helpers do first: DLLs from their own folder or
// System32 alone, and no dialog that could block an unattended run.
#pragma once

void HardenProcess();
