#pragma once
// Control ids of the About box (dialog 100); only the OK button has an id.
