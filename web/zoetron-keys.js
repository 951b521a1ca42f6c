// The player's keys as the page offers them, in one table: the on-screen
// buttons (named for what they do, with the key: "Zoom in (+)") and the rows
// of the list of keys are both made from it. Each key: the keystroke's code,
// the key as shown, its name in aria-keyshortcuts' terms, what it does (the
// button's name) and its line in the list.
export const playerKeys = [
  { code: 43, key: '+', shortcut: 'Plus', name: 'Zoom in', help: 'zoom in by 4/128, up to 4 times natural size' },
  { code: 45, key: '-', shortcut: '-', name: 'Zoom out', help: 'zoom out by 4/128, down to 4/128' },
  { code: 49, key: '1', shortcut: '1', name: 'Darker', help: 'darker, by 1/32' },
  { code: 50, key: '2', shortcut: '2', name: 'Brighter', help: 'brighter, by 1/32' },
  { code: 80, key: 'P', shortcut: 'P', name: 'Write the palette back',
    help: 'stop, then write the palette at the brightness in force back into the video file' },
  { code: 32, key: 'Space', shortcut: 'Space', name: 'Stop', help: 'stop' },
  { code: 27, key: 'Esc', shortcut: 'Escape', name: 'Stop', help: 'stop' },
];

// Puts a button for each key into `row`, ahead of `before`, typing the key
// through `press(code)`, and a row for each key into the table body `rows`
// (keys with the same meaning share a row).
export function wireKeys(row, before, rows, press) {
  for (const k of playerKeys) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = k.name + ' (' + k.key + ')';
    button.dataset.key = String(k.code);
    button.setAttribute('aria-keyshortcuts', k.shortcut);
    button.addEventListener('click', () => press(k.code));
    row.insertBefore(button, before);
  }
  let last = null;
  for (const k of playerKeys) {
    if (last && last.help === k.help) {
      last.cell.append(' ', kbd(k.key));
      continue;
    }
    const tr = document.createElement('tr');
    const keyCell = document.createElement('td');
    const helpCell = document.createElement('td');
    keyCell.append(kbd(k.key));
    helpCell.textContent = k.help;
    tr.append(keyCell, helpCell);
    rows.append(tr);
    last = { help: k.help, cell: keyCell };
  }
}

function kbd(text) {
  const element = document.createElement('kbd');
  element.textContent = text;
  return element;
}
