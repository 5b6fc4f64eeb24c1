// The web view of Vardomir: the engine's controls, built from the layout the
// server sends, kept up to date by its stream of updates, and the operator's
// actions sent back as the windows send them. Every text from the server is
// put into the page as text (textContent, value), never as markup.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  };

  const kPaneLines = 5000;
  const main = $('page');
  const questions = $('questions');

  let socket = null;
  let layout = [];
  let model = {};        // id -> state, as the engine has it
  let views = {};        // id -> {apply(state), kind}
  let pending = {};      // id -> actions not yet handled by the engine
  let seqControl = {};   // seq -> id
  let afterAck = {};     // seq -> what follows once the engine has handled it
  let menuAsked = 0;     // seq of the select whose row menu is to open
  let nextSeq = 1;
  let chartVersion = 0;
  let copyAsked = 0;     // when this page last chose a Copy entry
  let retry = 1000;

  function send(message, control) {
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    if (control) {
      message.seq = nextSeq++;
      seqControl[message.seq] = control;
      pending[control] = (pending[control] || 0) + 1;
    }
    socket.send(JSON.stringify(message));
    return message.seq;
  }

  function notice(text) {
    const n = $('notice');
    n.textContent = text;
    n.hidden = false;
    clearTimeout(notice.timer);
    notice.timer = setTimeout(() => { n.hidden = true; }, 5000);
  }

  function state(id) {
    if (!model[id]) model[id] = {};
    return model[id];
  }

  function caption(c) {
    const s = model[c.id];
    return s && typeof s.text === 'string' ? s.text : c.caption;
  }

  // Greyed out as in the windows: a control the engine has disabled.
  function disabled(s) {
    return s.enabled === false;
  }

  function openSection(name) {
    const section = $('section-' + name);
    if (section && section.tagName === 'DETAILS') {
      section.open = true;
      section.scrollIntoView({ block: 'start' });
    }
  }

  // ---- controls -------------------------------------------------------

  function makeLabel(c) {
    const e = el('span', 'label');
    return { node: e, apply(s) {
      e.textContent = typeof s.text === 'string' ? s.text : c.caption;
      e.style.color = s.color || '';
    } };
  }

  function makeButton(c) {
    const e = el('button', 'button', c.caption);
    e.type = 'button';
    e.addEventListener('click', () => {
      send({ type: 'click', control: c.id });
      if (c.target) openSection(c.target);
    });
    return { node: e, apply(s) {
      e.textContent = caption(c);
      e.disabled = disabled(s);
    } };
  }

  function makeCheck(c) {
    const wrap = el('label', 'check');
    const box = el('input');
    box.type = 'checkbox';
    const text = el('span', '', c.caption);
    wrap.append(box, text);
    box.addEventListener('change', () => send({ type: 'checked', control: c.id, checked: box.checked }, c.id));
    return { node: wrap, value: true, apply(s, values) {
      text.textContent = caption(c);
      box.disabled = disabled(s);
      wrap.classList.toggle('disabled', box.disabled);
      if (values && typeof s.checked === 'boolean') box.checked = s.checked;
    } };
  }

  function makeSpin(c) {
    const e = el('input', 'spin');
    e.type = 'number';
    e.min = c.min;
    e.max = c.max;
    e.step = 1;
    e.addEventListener('change', () => {
      let v = Math.round(Number(e.value));
      if (!Number.isFinite(v)) v = c.min;
      v = Math.min(c.max, Math.max(c.min, v));
      e.value = v;
      send({ type: 'value', control: c.id, value: v }, c.id);
    });
    return { node: e, value: true, apply(s, values) {
      e.disabled = disabled(s);
      if (values && typeof s.value === 'number') e.value = s.value;
    } };
  }

  function makeEdit(c) {
    const e = el('input', 'edit');
    e.type = 'text';
    e.maxLength = c.maxLength;
    e.setAttribute('aria-label', c.id.split('.')[1]);
    e.addEventListener('input', () => send({ type: 'text', control: c.id, text: e.value }, c.id));
    e.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        send({ type: 'key', control: c.id, key: 13 }, c.id);
      }
    });
    return { node: e, value: true, apply(s, values) {
      e.disabled = disabled(s);
      if (values && typeof s.text === 'string' && e.value !== s.text) e.value = s.text;
    } };
  }

  function makeMemo(c) {
    const e = el('textarea', 'memo');
    e.rows = 5;
    e.setAttribute('aria-label', c.id.split('.')[1]);
    e.addEventListener('input', () => send({ type: 'text', control: c.id, text: e.value }, c.id));
    return { node: e, value: true, apply(s, values) {
      e.disabled = disabled(s);
      if (values && typeof s.text === 'string' && e.value !== s.text) e.value = s.text;
    } };
  }

  function lineNode(line) {
    const d = el('div', 'line', line[0]);
    if (line[1] && line[1] !== '#000000') d.style.color = line[1];
    return d;
  }

  function makePane(c) {
    const e = el('div', 'pane');
    e.setAttribute('role', 'log');
    e.tabIndex = 0;
    return { node: e, apply(s) {
      e.replaceChildren(...(s.lines || []).map(lineNode));
      e.scrollTop = e.scrollHeight;
    }, append(line) {
      const follow = e.scrollTop + e.clientHeight >= e.scrollHeight - 4;
      e.append(lineNode(line));
      while (e.childElementCount > kPaneLines) e.firstElementChild.remove();
      if (follow) e.scrollTop = e.scrollHeight;
    }, clear() { e.replaceChildren(); } };
  }

  function cellText(id, row, column) {
    const s = model[id];
    return (s && s.cells && s.cells[row] && s.cells[row][column]) || '';
  }

  function menuEntries() {
    return layout.filter((c) => c.kind === 'menu');
  }

  // The row menu: the entries act on the row as this page shows it. As the
  // windows' menu, it opens once the engine has taken the row, with the
  // engine's captions and its entries greyed out where the engine disabled
  // them (every one on an empty row).
  function openRowMenu(c, row, anchor) {
    closeRowMenu();
    const cells = [];
    for (let col = 0; col < 6; ++col) cells.push(cellText(c.id, row, col));
    const seq = send({ type: 'select', control: c.id, row: row, column: 0, items: cells }, c.id);
    if (!seq) return;
    menuAsked = seq;
    afterAck[seq] = () => { if (menuAsked === seq) showRowMenu(cells, anchor); };
  }

  function menuEntry(b, entry) {
    b.textContent = caption(entry);
    b.disabled = disabled(model[entry.id] || {});
  }

  function showRowMenu(cells, anchor) {
    menuAsked = 0;
    const menu = el('div', 'rowmenu');
    menu.id = 'rowmenu';
    menu.setAttribute('role', 'menu');
    if (cells[0]) menu.append(el('div', 'rowmenu-head', cells[1] + ' [' + cells[0] + '] ' + cells[5]));
    for (const entry of menuEntries()) {
      const b = el('button', 'button');
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      b.dataset.control = entry.id;
      menuEntry(b, entry);
      b.addEventListener('click', () => {
        if (entry.id.endsWith('Skopiuj1')) copyAsked = Date.now();
        send({ type: 'click', control: entry.id, items: [cells[0], cells[1], cells[5]] });
        closeRowMenu();
      });
      menu.append(b);
    }
    const cancel = el('button', 'button cancel', '\u00d7');
    cancel.type = 'button';
    cancel.setAttribute('aria-label', 'Close');
    cancel.addEventListener('click', closeRowMenu);
    menu.append(cancel);
    anchor.after(menu);
    menu.querySelector('button:enabled').focus();
  }

  // An entry of the open row menu that the engine changed.
  function menuEntryChanged(id) {
    const menu = $('rowmenu');
    if (!menu) return;
    const entry = menuEntries().find((c) => c.id === id);
    if (!entry) return;
    for (const b of menu.querySelectorAll('button[data-control]'))
      if (b.dataset.control === id) menuEntry(b, entry);
  }

  function closeRowMenu() {
    menuAsked = 0;
    const menu = $('rowmenu');
    if (menu) menu.remove();
  }

  function makeGrid(c) {
    const wrap = el('div', 'gridwrap');
    const table = el('table', 'grid');
    table.id = 'grid-' + c.id.split('.')[1];
    const head = el('thead');
    const body = el('tbody');
    table.append(head, body);
    wrap.append(table);
    const headRow = el('tr');
    head.append(headRow);
    const heads = [];
    for (let col = 0; col < 6; ++col) {
      const th = el('th');
      heads.push(th);
      headRow.append(th);
    }
    const rows = [];
    for (let row = 1; row <= 14; ++row) {
      const tr = el('tr');
      tr.dataset.row = row;
      const tds = [];
      for (let col = 0; col < 6; ++col) {
        const td = el('td');
        tds.push(td);
        tr.append(td);
      }
      const open = () => openRowMenu(c, row, wrap);
      tr.addEventListener('click', open);
      tr.addEventListener('contextmenu', (ev) => { ev.preventDefault(); open(); });
      tr.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') open(); });
      rows.push({ tr, tds });
      body.append(tr);
    }
    return { node: wrap, apply() {
      for (let col = 0; col < 6; ++col) heads[col].textContent = cellText(c.id, 0, col);
      rows.forEach((r, i) => {
        let any = false;
        for (let col = 0; col < 6; ++col) {
          const t = cellText(c.id, i + 1, col);
          r.tds[col].textContent = t;
          any = any || t !== '';
        }
        r.tr.tabIndex = any ? 0 : -1;
        r.tr.classList.toggle('player', any);
      });
    } };
  }

  function makeChart(c) {
    const img = el('img', 'chart');
    img.alt = 'Player count chart';
    img.width = 857;
    img.height = 409;
    img.src = '/chart.svg?v=0';
    return { node: img, apply() { img.src = '/chart.svg?v=' + chartVersion; } };
  }

  function textOf(id) {
    const s = model[id] || {};
    if (s.lines) return s.lines.map((l) => l[0]).join('\n');
    return s.text || '';
  }

  function makeCopy(c) {
    const e = el('button', 'button', c.caption);
    e.type = 'button';
    e.addEventListener('click', () => copyText(textOf(c.target)));
    return { node: e, apply(s) { e.disabled = disabled(s); } };
  }

  function copyText(text) {
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(text).then(() => notice('Copied.'), () => notice(text));
    } else {
      notice(text);
    }
  }

  const makers = { label: makeLabel, button: makeButton, check: makeCheck, spin: makeSpin, edit: makeEdit,
    memo: makeMemo, pane: makePane, grid: makeGrid, chart: makeChart, copy: makeCopy };

  // ---- the page ---------------------------------------------------------

  function sectionNode(name) {
    if (name === 'Form1') {
      const s = el('section', 'window main');
      s.id = 'section-Form1';
      return s;
    }
    const d = el('details', 'window');
    d.id = 'section-' + name;
    const summary = el('summary', 'title');
    summary.dataset.window = name;
    d.append(summary);
    return d;
  }

  function build(snapshot) {
    layout = snapshot.layout;
    model = snapshot.controls || {};
    views = {};
    pending = {};
    seqControl = {};
    afterAck = {};
    menuAsked = 0;
    main.replaceChildren();
    const sections = {};
    let row = null;
    let lastSection = null;
    for (const c of layout) {
      if (!sections[c.section]) {
        sections[c.section] = sectionNode(c.section);
        main.append(sections[c.section]);
      }
      if (c.section !== lastSection || c.group || !row) {
        row = el('div', 'row');
        sections[c.section].append(row);
        lastSection = c.section;
      }
      if (c.kind === 'menu') continue;
      const view = makers[c.kind](c);
      view.kind = c.kind;
      view.node.classList.add('control');
      if (c.id) {
        view.node.dataset.control = c.id;
        views[c.id] = view;
      }
      row.append(view.node);
      view.apply(model[c.id] || {}, true);
    }
    main.append(bansSection());
    showBans(snapshot.bans || []);
    titles();
  }

  function titles() {
    const t = (model.Form1 && model.Form1.text) || 'Vardomir';
    $('title').textContent = t;
    document.title = t;
    for (const s of document.querySelectorAll('summary[data-window]')) {
      const m = model[s.dataset.window];
      s.textContent = (m && m.text) || s.dataset.window;
    }
  }

  function update(u) {
    const s = state(u.control);
    const view = views[u.control];
    switch (u.kind) {
      case 'text': s.text = u.text; break;
      case 'checked': s.checked = u.checked; break;
      case 'value': s.value = u.value; break;
      case 'color': s.color = u.color; break;
      case 'enabled': s.enabled = u.enabled; break;
      case 'visible': s.visible = u.visible; break;
      case 'items': s.items = u.items; if (u.control.endsWith('.img')) ++chartVersion; break;
      case 'data': s.data = u.items; break;
      case 'cell':
        if (!s.cells) s.cells = [];
        while (s.cells.length <= u.row) s.cells.push([]);
        s.cells[u.row][u.column] = u.text;
        break;
      case 'append':
        if (!s.lines) s.lines = [];
        s.lines.push([u.text, u.color]);
        if (s.lines.length > kPaneLines) s.lines.shift();
        if (view && view.append) view.append([u.text, u.color]);
        return;
      case 'clear':
        s.lines = [];
        if (view && view.clear) view.clear();
        return;
    }
    if (/^Form\d$/.test(u.control)) titles();
    if (u.kind === 'text' || u.kind === 'enabled') menuEntryChanged(u.control);
    if (!view) return;
    // A value the operator is still changing here follows once the engine
    // has handled his last action on it.
    view.apply(s, !pending[u.control]);
  }

  function acknowledged(seq) {
    const then = afterAck[seq];
    delete afterAck[seq];
    if (then) then();
    const id = seqControl[seq];
    delete seqControl[seq];
    if (!id) return;
    if (--pending[id] > 0) return;
    delete pending[id];
    if (views[id]) views[id].apply(model[id] || {}, true);
  }

  // ---- questions ----------------------------------------------------------

  function question(q) {
    const card = el('div', 'question icon-' + q.icon);
    card.id = 'question-' + q.id;
    card.setAttribute('role', 'dialog');
    card.setAttribute('aria-label', q.title);
    card.append(el('div', 'question-title', q.title));
    if (q.text) card.append(el('div', 'question-text', q.text));
    const buttons = el('div', 'row buttons');
    const answer = (message) => {
      message.type = 'answer';
      message.id = q.id;
      send(message);
    };
    const button = (text, action) => {
      const b = el('button', 'button', text);
      b.type = 'button';
      b.addEventListener('click', action);
      buttons.append(b);
      return b;
    };
    if (q.kind === 'message') {
      if (q.buttons === 'yesno') {
        button('Yes', () => answer({ button: 'yes' }));
        button('No', () => answer({ button: 'no' }));
      } else {
        button('OK', () => answer({ button: 'ok' }));
      }
    } else if (q.kind === 'input') {
      const input = el('input', 'edit');
      input.type = q.secret ? 'password' : 'text';
      input.value = q.default || '';
      let typed = false;
      input.addEventListener('input', () => { typed = true; });
      const ok = () => answer({ button: 'ok', text: q.secret && !typed ? null : input.value });
      input.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') ok(); });
      card.append(input);
      button('OK', ok);
      button('Cancel', () => answer({ button: 'no' }));
    } else if (q.kind === 'form') {
      const inputs = [];
      for (const f of q.fields) {
        const label = el('label', 'field');
        label.append(el('span', '', f.label));
        const input = el('input', 'edit');
        input.type = f.secret ? 'password' : 'text';
        input.value = f.value;
        if (f.secret) input.placeholder = '(unchanged)';
        const entry = { input, secret: f.secret, typed: false };
        input.addEventListener('input', () => { entry.typed = true; });
        inputs.push(entry);
        label.append(input);
        card.append(label);
      }
      button('OK', () => answer({ button: 'ok',
        values: inputs.map((i) => (i.secret && !i.typed ? null : i.input.value)) }));
      button('Cancel', () => answer({ button: 'no' }));
    }
    card.append(buttons);
    questions.append(card);
    const first = card.querySelector('input, button');
    if (first) first.focus();
  }

  function closed(id) {
    const card = $('question-' + id);
    if (card) card.remove();
  }

  // ---- bans -------------------------------------------------------------

  function bansSection() {
    const d = el('details', 'window');
    d.id = 'section-bans';
    d.append(el('summary', 'title', 'Firewall bans (band.txt)'));
    const list = el('ul', 'bans');
    list.id = 'bans';
    d.append(list);
    d.addEventListener('toggle', () => { if (d.open) send({ type: 'bans' }); });
    return d;
  }

  function showBans(list) {
    const ul = $('bans');
    if (!ul) return;
    ul.replaceChildren();
    if (list.length === 0) ul.append(el('li', 'empty', 'No bans.'));
    for (const target of list) {
      const li = el('li', 'ban');
      li.append(el('span', 'target', target));
      const b = el('button', 'button', 'Unban');
      b.type = 'button';
      b.addEventListener('click', () => {
        send({ type: 'unban', target: target });
        send({ type: 'bans' });
      });
      li.append(b);
      ul.append(li);
    }
  }

  // ---- connection ---------------------------------------------------------

  function received(event) {
    let m;
    try {
      m = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    switch (m.type) {
      case 'snapshot':
        questions.replaceChildren();
        build(m);
        break;
      case 'updates':
        for (const u of m.list) update(u);
        break;
      case 'question': question(m); break;
      case 'closed': closed(m.id); break;
      case 'ack': acknowledged(m.seq); break;
      case 'bans': showBans(m.list); break;
      case 'error': notice(m.text); break;
      case 'failure': notice(m.text); break;
      case 'clipboard':
        if (Date.now() - copyAsked < 5000) {
          copyAsked = 0;
          copyText(m.text);
        }
        break;
    }
  }

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/ws');
    socket.addEventListener('open', () => {
      retry = 1000;
      $('link').textContent = 'connected';
      document.body.classList.remove('offline');
    });
    socket.addEventListener('message', received);
    socket.addEventListener('close', () => {
      $('link').textContent = 'disconnected, trying again...';
      document.body.classList.add('offline');
      setTimeout(connect, retry);
      retry = Math.min(retry * 2, 30000);
    });
  }

  document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') closeRowMenu(); });
  connect();
})();
