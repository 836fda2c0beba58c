// VARNO's page script: the frame (start-up, display modes, window control) and the parts built on it.
(() => {
  'use strict';

  // ---------------------------------------------------------------------------------------------
  // Frame: where the page runs
  // ---------------------------------------------------------------------------------------------

  const query = new URLSearchParams(location.search);
  const isDemo = query.get('demo') === '1';
  const appBridge = window.appBridge;
  const isApp = !!appBridge && typeof appBridge.invoke === 'function';
  const native = isApp && !isDemo;
  if (isApp) document.body.classList.add('app-window');

  const version = 'VARNO v2.0.0';
  const SAVE_FAILED = '설정을 저장하지 못했어요.';
  const LOAD_FAILED = '창 설정을 불러오지 못했어요.';
  const FIT_MIN = 280;
  const FIT_MAX = 560;
  const NOTICE_PAUSE_MS = 30000;
  // setTimeout fires at once for delays past this, so longer ones never get a timer.
  const TIMER_MAX_MS = 2147483647;
  const NUDGE_KEYS = {
    ArrowUp: [0, -1],
    ArrowDown: [0, 1],
    ArrowLeft: [-1, 0],
    ArrowRight: [1, 0],
  };

  // ---------------------------------------------------------------------------------------------
  // Frame: helpers shared by every part of the page
  // ---------------------------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);
  const all = (selector) => Array.from(document.querySelectorAll(selector));
  const ignore = () => {};

  // Outside values as text; one that converts to no text (a toString that is no function) counts
  // as absent.
  function textOf(value) {
    if (value == null) return '';
    try {
      return String(value);
    } catch {
      return '';
    }
  }

  function put(id, value) {
    $(id).textContent = textOf(value);
  }

  // For the second's repaint: a text already shown is left alone.
  function keep(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  function hide(id, hidden) {
    $(id).classList.toggle('hidden', !!hidden);
  }

  function click(id, fn) {
    $(id).addEventListener('click', fn);
  }

  function node(cls, value = '', tag = 'span') {
    const element = document.createElement(tag);
    element.className = cls;
    element.textContent = textOf(value);
    return element;
  }

  function mark(button, on) {
    button.classList.toggle('on', !!on);
    button.setAttribute('aria-pressed', on ? 'true' : 'false');
  }

  function report(message) {
    lastError = message;
    put('reconnectMsg', message);
  }

  function read(key) {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  }

  // A stored JSON value: undefined when there is none, null when it does not parse.
  function readJson(key) {
    const text = read(key);
    if (text === null) return undefined;
    try {
      return JSON.parse(text);
    } catch {
      return null;
    }
  }

  function save(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch {
      report(SAVE_FAILED);
    }
  }

  // Async so that a bridge that throws still answers with a rejected promise.
  async function invoke(name, args) {
    return appBridge.invoke(name, args === undefined ? {} : args);
  }

  function subscribe(name, handler) {
    if (typeof appBridge.listen !== 'function') return;
    try {
      Promise.resolve(appBridge.listen(name, handler)).catch(ignore);
    } catch {
      // Without the tray's events the page still works.
    }
  }

  function isField(element) {
    return !!element && (element.matches('input, select, textarea') || element.isContentEditable);
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: state
  // ---------------------------------------------------------------------------------------------

  let opacity = 'translucent';
  let autoCollapseMs = 4000;
  let autoCollapseTimer = null;
  let envPauseTimer = null;
  let pointerInside = false;
  let lastFullHeight = 0;
  let fitWaiting = false;
  let lastError = '';

  // ---------------------------------------------------------------------------------------------
  // Frame: display modes
  // ---------------------------------------------------------------------------------------------

  function isFullMode() {
    return !$('shell').classList.contains('mini');
  }

  function isOnboarding() {
    return $('shell').classList.contains('onboarding-open');
  }

  function applyMode(mini, notifyNative) {
    if (mini && isOnboarding()) return;
    $('shell').classList.toggle('mini', !!mini);
    lastFullHeight = 0;
    if (mini) pointerInside = false;
    else scheduleFit();
    if (isApp && notifyNative) invoke('set_window_mode', { mini: !!mini }).catch(ignore);
    if (mini) cancelAutoCollapse();
    else scheduleAutoCollapse();
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: automatic collapse
  // ---------------------------------------------------------------------------------------------

  function cancelAutoCollapse() {
    if (autoCollapseTimer) clearTimeout(autoCollapseTimer);
    autoCollapseTimer = null;
  }

  function scheduleAutoCollapse() {
    cancelAutoCollapse();
    if (checkingEnv || settingUp || envPauseTimer || isOnboarding()) return;
    if (!isApp || !isFullMode() || pointerInside) return;
    // 0 is off; a stored delay may also be one that no timer can hold.
    if (!(autoCollapseMs > 0 && autoCollapseMs <= TIMER_MAX_MS)) return;
    autoCollapseTimer = setTimeout(() => {
      autoCollapseTimer = null;
      if (!isFullMode() || pointerInside || document.hidden) return;
      applyMode(true, true);
    }, autoCollapseMs);
  }

  function pauseForNotice() {
    cancelAutoCollapse();
    if (envPauseTimer) clearTimeout(envPauseTimer);
    envPauseTimer = setTimeout(() => {
      envPauseTimer = null;
      scheduleAutoCollapse();
    }, NOTICE_PAUSE_MS);
  }

  // A passing check ends the pause early.
  function endNoticePause() {
    if (envPauseTimer) clearTimeout(envPauseTimer);
    envPauseTimer = null;
  }

  function pointerIn() {
    pointerInside = true;
    cancelAutoCollapse();
  }

  function pointerOut() {
    pointerInside = false;
    scheduleAutoCollapse();
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: window height
  // ---------------------------------------------------------------------------------------------

  // One fit at most waits for a frame: while the window is hidden frames stop, and the requests
  // meanwhile would otherwise pile up and all run at once when it comes back.
  function scheduleFit() {
    if (fitWaiting) return;
    fitWaiting = true;
    requestAnimationFrame(() => {
      fitWaiting = false;
      fitFullHeight();
    });
  }

  // The setup view stretches to the window, so its scroll height never falls below the window's.
  // Laid out at its own height for one read, it gives its content's (border box, unrounded).
  function ownHeight(view) {
    const scrolled = view.scrollTop;
    view.classList.add('fit-measure');
    const height = view.getBoundingClientRect().height;
    view.classList.remove('fit-measure');
    view.scrollTop = scrolled;
    return height;
  }

  function fitFullHeight() {
    if (!isApp || !isFullMode()) return;
    const view = isOnboarding() ? $('onboarding') : $('dash');
    const borders = view.offsetHeight - view.clientHeight;
    let content;
    if (view === $('dash')) {
      const panel = view.querySelector('.panel.active');
      content =
        view.querySelector('header').getBoundingClientRect().height +
        view.querySelector('.tabs').getBoundingClientRect().height +
        (panel ? panel.scrollHeight : 0);
    } else {
      content = ownHeight(view) - borders;
    }
    const height = Math.min(FIT_MAX, Math.max(FIT_MIN, Math.ceil(content + borders)));
    if (Math.abs(height - lastFullHeight) < 2) return;
    lastFullHeight = height;
    invoke('fit_window_height', { height }).catch(() => {
      // A newer height sent meanwhile stays; only this one is forgotten.
      if (lastFullHeight === height) lastFullHeight = 0;
    });
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: display settings
  // ---------------------------------------------------------------------------------------------

  function settings(persist = false) {
    const shell = $('shell');
    for (const button of all('#segHud button')) {
      const on = button.dataset.v === opacity;
      shell.classList.toggle('hud-' + button.dataset.v, on);
      mark(button, on);
    }
    updateHudPreview();
    for (const button of all('#segCollapse button')) {
      mark(button, Number(button.dataset.v) * 1000 === autoCollapseMs);
    }
    put('setBottomMarginVal', $('setBottomMargin').value + 'px');
    scheduleAutoCollapse();
    if (persist && native) {
      invoke('update_tray_settings', {
        snapEnabled: $('setSnap').checked,
        bottomCenterMargin: Number($('setBottomMargin').value),
        autoCollapseSec: autoCollapseMs / 1000,
        hudOpacity: opacity,
      }).catch(() => report(SAVE_FAILED));
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: listeners
  // ---------------------------------------------------------------------------------------------

  function onDragPress(event) {
    if (!native || event.button !== 0 || event.detail >= 2) return;
    if (event.target instanceof Element && event.target.closest('button')) return;
    invoke('start_drag', {}).catch(ignore);
  }

  function onKeyDown(event) {
    if (isApp) {
      if (pointerInside) cancelAutoCollapse();
      else scheduleAutoCollapse();
      nudge(event);
    }
    if (event.key === 'Escape' && !event.repeat) {
      if (isOnboarding() || !isFullMode() || isField(document.activeElement)) return;
      event.preventDefault();
      applyMode(true, true);
    }
  }

  function nudge(event) {
    const direction = Object.hasOwn(NUDGE_KEYS, event.key) ? NUDGE_KEYS[event.key] : null;
    if (!direction) return;
    if (isField(document.activeElement)) return;
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    const step = event.shiftKey ? 1 : 8;
    invoke('nudge_window', { dx: direction[0] * step, dy: direction[1] * step }).catch(ignore);
  }

  function selectTab(tab) {
    for (const element of all('.tab, .panel')) element.classList.remove('active');
    tab.classList.add('active');
    const panel = $('tab-' + tab.dataset.tab);
    if (panel) panel.classList.add('active');
    scheduleFit();
  }

  function listen() {
    if (isApp) {
      const root = document.documentElement;
      root.addEventListener('mouseenter', pointerIn);
      root.addEventListener('mouseleave', pointerOut);
      document.addEventListener('mouseout', (event) => {
        if (!event.relatedTarget) pointerOut();
      });
      for (const name of ['mousemove', 'mousedown', 'wheel']) {
        window.addEventListener(name, pointerIn, { passive: true });
      }
      window.addEventListener('blur', () => {
        if (!pointerInside) scheduleAutoCollapse();
      });
      document.addEventListener('visibilitychange', () => {
        if (document.hidden) cancelAutoCollapse();
        else if (!pointerInside) scheduleAutoCollapse();
      });
    }
    document.addEventListener('keydown', onKeyDown);

    document.querySelector('#dash header').addEventListener('mousedown', onDragPress);
    $('hud').addEventListener('mousedown', onDragPress);
    $('hud').addEventListener('dblclick', (event) => {
      if (event.target instanceof Element && event.target.closest('button')) return;
      applyMode(false, true);
    });

    click('btnMode', () => applyMode(true, true));
    click('hExpand', () => applyMode(false, true));
    const hideWindow = () => {
      if (native) invoke('hide_window', {}).catch(ignore);
    };
    click('btnHide', hideWindow);
    click('hHide', hideWindow);

    for (const tab of all('.tab')) tab.addEventListener('click', () => selectTab(tab));

    for (const button of all('#segHud button')) {
      button.addEventListener('click', () => {
        opacity = button.dataset.v;
        settings(true);
      });
    }
    for (const button of all('#segCollapse button')) {
      button.addEventListener('click', () => {
        autoCollapseMs = Number(button.dataset.v) * 1000;
        settings(true);
      });
    }
    const slider = $('setBottomMargin');
    slider.addEventListener('input', () => put('setBottomMarginVal', slider.value + 'px'));
    slider.addEventListener('change', () => settings(true));
    $('setSnap').addEventListener('change', () => settings(true));
  }

  function onSnapEvent(payload) {
    $('setSnap').checked = !!payload;
  }

  function onModeEvent(payload) {
    const mini = !!(payload && payload.mini);
    if (isOnboarding()) {
      if (mini) applyMode(false, true);
      return;
    }
    applyMode(mini, false);
  }

  // ---------------------------------------------------------------------------------------------
  // Frame: start
  // ---------------------------------------------------------------------------------------------

  function writeProductTexts() {
    document.title = 'VARNO';
    document.querySelector('.brand-name').textContent = 'VARNO';
    document.querySelector('.version').textContent = version;
    $('hud').setAttribute('aria-label', 'VARNO 작게 보기');
    $('dash').setAttribute('aria-label', 'VARNO 크게 보기');
    put('connBanner', 'VARNO 연결이 끊겼어요. 다시 연결 중이에요.');
    document.querySelector('.ob-sub').textContent = 'VARNO 실행에 필요한 것을 확인해요.';
  }

  function observeSizes() {
    if (!isApp || typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => scheduleFit());
    for (const element of all('.panel, .ob-step')) observer.observe(element);
  }

  async function bootstrap() {
    settings();
    render();
    const firstRun = read(ONBOARD_KEY) !== '1';
    if (firstRun) openSetup();
    else applyMode(query.get('mode') === 'mini', false);

    if (native) {
      subscribe('zok://snap', onSnapEvent);
      subscribe('zok://mode', onModeEvent);
      let state = null;
      try {
        state = await invoke('get_tray_ui_state', {});
      } catch {
        report(LOAD_FAILED);
      }
      if (state && typeof state === 'object') {
        $('setSnap').checked = !!state.snap_enabled;
        // The slider settles a stored value on its nearest allowed step.
        $('setBottomMargin').value = String(state.bottom_center_margin);
        autoCollapseMs = Number(state.auto_collapse_sec) * 1000;
        opacity = String(state.hud_opacity);
        settings();
        if (!firstRun && state.mini === true) applyMode(true, false);
      }
    }

    if (isDemo) loadDemoData();
    checkEnvironment();
    connect();
  }

  // ---------------------------------------------------------------------------------------------
  // Connection to the daemon
  // ---------------------------------------------------------------------------------------------

  const RETRY_FIRST_MS = 2000;
  const RETRY_MAX_MS = 30000;
  // A daemon that takes a request and never answers must not keep the page stuck on it: past
  // this the attempt counts as lost.
  const REQUEST_BOUND_MS = 10000;
  const TICKET_PATH = '/auth/sse-ticket';
  const LOST = '연결 끊김';
  const PAUSE_FAILED = '켜기 상태를 변경하지 못했어요.';

  let apiBase = '';
  // The daemon token outside the application; the app asks the native side at every attempt.
  let token = query.get('token') || '';
  let eventSource = null;
  let online = false;
  let pending = false;
  let lastSnap = null;
  let generation = 0;
  let retry = null;
  let delay = RETRY_FIRST_MS;

  async function request(path, body) {
    const headers = { Authorization: 'Bearer ' + token };
    // Never followed: a redirect answers with a status outside 200 to 299 like any refusal.
    const init = { method: 'GET', headers, redirect: 'manual' };
    if (body !== undefined) {
      init.method = 'POST';
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const abort = new AbortController();
    const bound = setTimeout(() => abort.abort(), REQUEST_BOUND_MS);
    try {
      const response = await fetch(apiBase + path, { ...init, signal: abort.signal });
      if (!response.ok) {
        if (path === TICKET_PATH) return {};
        throw new Error('daemon answered ' + response.status);
      }
      if (path === '/abort') return undefined;
      return await response.json();
    } finally {
      clearTimeout(bound);
    }
  }

  function isCurrent(attempt) {
    return attempt.number === generation;
  }

  function closeStream() {
    if (eventSource) eventSource.close();
    eventSource = null;
  }

  async function connect() {
    if (isDemo || (!native && !token)) return;
    clearTimeout(retry);
    retry = null;
    generation += 1;
    const attempt = { number: generation, revision: 0 };
    closeStream();
    try {
      if (native) {
        const info = await invoke('get_daemon_info', {});
        if (!isCurrent(attempt)) return;
        if (!info || !info.port || !info.token) throw new Error('no daemon address');
        apiBase = 'http://127.0.0.1:' + info.port;
        token = info.token;
      }
      refresh(attempt);
      const answer = await request(TICKET_PATH, {});
      if (!isCurrent(attempt)) return;
      const credential =
        answer && answer.ticket
          ? 'ticket=' + encodeURIComponent(answer.ticket)
          : 'token=' + encodeURIComponent(token);
      openStream(attempt, apiBase + '/events?' + credential);
    } catch {
      lost(attempt);
    }
  }

  function openStream(attempt, url) {
    const stream = new EventSource(url);
    eventSource = stream;
    stream.addEventListener('snapshot', (event) => {
      try {
        accept(attempt, JSON.parse(event.data));
      } catch {
        lost(attempt);
      }
    });
    stream.addEventListener('zok_event', () => refresh(attempt));
    // Closed at its first error, so the stream's own reconnection never runs: the back-off decides.
    // An event the daemon names "error" comes as a message, and is no failure of the stream.
    stream.addEventListener('error', (event) => {
      if (!(event instanceof MessageEvent)) lost(attempt);
    });
    setTimeout(() => {
      if (stream.readyState === EventSource.CONNECTING) lost(attempt);
    }, REQUEST_BOUND_MS);
  }

  function lost(attempt) {
    if (!isCurrent(attempt)) return;
    generation += 1;
    closeStream();
    online = false;
    lastError = LOST;
    retry = setTimeout(connect, delay);
    delay = Math.min(delay * 2, RETRY_MAX_MS);
    render();
  }

  function accept(attempt, snap) {
    if (!isCurrent(attempt) || !snap || !snap.savings) return;
    attempt.revision += 1;
    lastSnap = snap;
    online = true;
    delay = RETRY_FIRST_MS;
    render();
  }

  // Of overlapping snapshot requests only the latest counts, and none once the stream has
  // brought a newer snapshot.
  async function refresh(attempt) {
    if (!isCurrent(attempt)) return;
    attempt.revision += 1;
    const number = attempt.revision;
    try {
      const snap = await request('/snapshot');
      if (attempt.revision === number) accept(attempt, snap);
    } catch {
      if (attempt.revision === number) lost(attempt);
    }
  }

  async function pause() {
    if (pending || !online) return;
    pending = true;
    render();
    const change = { paused: !lastSnap.paused };
    try {
      const result = isDemo ? change : await request('/pause', change);
      // An answer of null is a failure too: reading it throws.
      if (typeof result.paused === 'boolean') lastSnap.paused = result.paused;
    } catch {
      report(PAUSE_FAILED);
    }
    pending = false;
    render();
  }

  function demoSnapshot(now) {
    return {
      activeRuns: [],
      recentRuns: [
        { startedAt: now, humanTitle: '코드 정리 및 검토', status: 'ok', wallTimeMs: 14200 },
      ],
      savings: {
        totalRuns: 8,
        todaySavedCostKrw: 266,
        totalUsage: { effectiveTokens: 49350, estimatedCostKrw: 9800 },
        tier1Observed: { savedTokens: 61200, savedCostKrw: 266 },
        tier2Baseline: { hasBaseline: true, savedCostKrw: 30200 },
      },
    };
  }

  function loadDemoData() {
    online = true;
    lastSnap = demoSnapshot(Date.now());
    render();
  }

  function listenConnection() {
    click('btnPause', () => pause());
    click('hPause', () => pause());
  }

  // ---------------------------------------------------------------------------------------------
  // Figures
  // ---------------------------------------------------------------------------------------------

  const WON_PER_USD = 1450;
  const PLANS_KEY = 'zok_plans_v1';
  const LEGACY_PLAN_KEY = 'zok_plan_usd';
  const HUD_FIELDS_KEY = 'zok_hud_fields';
  const DAILY_KEY_PREFIX = 'varno_daily_';
  const ONLINE_COLOUR = '#2DD4A0';
  const VENDORS = ['claude', 'gpt', 'gemini'];
  const VENDOR_NAMES = { claude: 'Claude', gpt: 'GPT', gemini: 'Gemini' };
  const PLAN_OPTIONS = {
    claude: ['auto', '0', '20', '100', '200'],
    gpt: ['0', '20', '200'],
    gemini: ['0', '20', '250'],
  };
  const PLAN_DEFAULTS = { claude: 'auto', gpt: 0, gemini: 0 };
  const PLAN_TEXTS = {
    claude: {
      auto: '자동 감지',
      0: '안 씀',
      20: 'Pro ($20)',
      100: 'Max 5× ($100)',
      200: 'Max 20× ($200)',
    },
    gpt: { 0: '안 씀', 20: 'Plus ($20)', 200: 'Pro ($200)' },
    gemini: { 0: '안 씀', 20: 'AI Pro ($20)', 250: 'AI Ultra ($250)' },
  };
  const FIELD_KEYS = ['plan', 'krw', 'usd', 'tokens'];
  const WRITABLE_LIMIT = 1e21;

  // Written by the environment check.
  let detectedPlanUsd = 0;
  let detectedLabel = '';
  // Today's saving in won, recomputed by every figure pass.
  let today = 0;
  const pickers = [];
  let chips = [];
  const plans = loadPlans();
  let fields = loadFields();

  // |value| with `decimals` places after moving the point `shift` places left, rounded half away
  // from zero as the number reads in decimal: toFixed rounds the binary value (1.005 to "1.00").
  function fixed(value, decimals, shift = 0) {
    const [digits, exponent = '0'] = String(Math.abs(value)).split('e');
    const units = Math.round(Number(digits + 'e' + (Number(exponent) + decimals - shift)));
    return (value < 0 && units > 0 ? '-' : '') + (units / 10 ** decimals).toFixed(decimals);
  }

  // Grouped by hand: Intl's number formatter costs a fresh page some 15 ms before its first
  // paint. Below 1e21 a number's own text has no exponent, and rounded to three places no
  // trailing zeros.
  function fmt(n) {
    const [whole, fraction] = String(Number(fixed(amount(n), 3))).split('.');
    const sign = whole.startsWith('-') ? '-' : '';
    const grouped = whole.slice(sign.length).replace(/\B(?=(\d{3})+$)/g, ',');
    return sign + grouped + (fraction ? '.' + fraction : '');
  }

  function fmtTok(n) {
    const num = amount(n);
    const v = Math.abs(num);
    const sign = num < 0 ? '-' : '';
    if (v >= 1e9) return sign + fixed(v, 2, 9) + 'B';
    if (v >= 1e6) return sign + fixed(v, 2, 6) + 'M';
    if (v >= 1e3) return sign + fixed(v, 1, 3) + 'k';
    return fmt(num);
  }

  // Math.round takes halves toward positive infinity; fmt never writes "-0".
  function won(n) {
    return '₩' + fmt(Math.round(amount(n)));
  }

  // Missing, null and unreadable values count as 0, and so do numbers too large to write in
  // digits: from 1e21 on JavaScript writes them with an exponent.
  function amount(v) {
    let n = 0;
    try {
      n = v == null ? 0 : Number(v);
    } catch {
      // An object that converts to no number.
    }
    return isAmount(n) ? n : 0;
  }

  function isAmount(n) {
    return typeof n === 'number' && Number.isFinite(n) && Math.abs(n) < WRITABLE_LIMIT;
  }

  function safeUsd(v) {
    return Math.max(0, amount(v));
  }

  function normPlanValue(vendor, v) {
    const text = textOf(v);
    if (!PLAN_OPTIONS[vendor].includes(text)) return PLAN_DEFAULTS[vendor];
    return text === 'auto' ? text : Number(text);
  }

  function loadPlans() {
    const loaded = { ...PLAN_DEFAULTS };
    const stored = readJson(PLANS_KEY);
    if (stored !== undefined) {
      // Unusable: the defaults, and the older key is not consulted.
      if (stored && typeof stored === 'object') {
        for (const vendor of VENDORS) {
          if (Object.hasOwn(stored, vendor)) loaded[vendor] = normPlanValue(vendor, stored[vendor]);
        }
      }
      return loaded;
    }
    const legacy = read(LEGACY_PLAN_KEY);
    if (legacy !== null) loaded.claude = normPlanValue('claude', legacy);
    return loaded;
  }

  function loadFields() {
    const parsed = readJson(HUD_FIELDS_KEY);
    return parsed && typeof parsed === 'object' ? parsed : {};
  }

  function planBreakdown() {
    const claude = plans.claude === 'auto' ? safeUsd(detectedPlanUsd) : safeUsd(plans.claude);
    const gpt = safeUsd(plans.gpt);
    const gemini = safeUsd(plans.gemini);
    return { claude, gpt, gemini, total: claude + gpt + gemini };
  }

  function getEffectivePlanUsd() {
    return planBreakdown().total;
  }

  function renderPlanPicker(container) {
    const selects = {};
    const tag = node('plan-tag');
    for (const vendor of VENDORS) {
      const row = node('plan-row', '', 'label');
      row.append(node('plan-name', VENDOR_NAMES[vendor]));
      const select = document.createElement('select');
      for (const value of PLAN_OPTIONS[vendor]) {
        const option = node('', PLAN_TEXTS[vendor][value], 'option');
        option.value = value;
        select.append(option);
      }
      select.addEventListener('change', () => {
        plans[vendor] = normPlanValue(vendor, select.value);
        save(PLANS_KEY, JSON.stringify(plans));
        render();
      });
      row.append(select);
      if (vendor === 'claude') row.append(tag);
      selects[vendor] = select;
      container.append(row);
    }
    const total = node('plan-total', '', 'div');
    container.append(total);
    pickers.push(() => {
      for (const vendor of VENDORS) selects[vendor].value = String(plans[vendor]);
      tag.classList.toggle('hidden', plans.claude !== 'auto');
      tag.textContent =
        detectedPlanUsd !== 0
          ? '자동 감지 · ' + (detectedLabel || '$' + detectedPlanUsd)
          : '자동 감지된 요금제가 없어요';
      const usd = getEffectivePlanUsd();
      total.textContent = '월 합계 $' + usd + ' · ' + won(usd * WON_PER_USD);
    });
  }

  // The stored choice when it shows anything, else the default, worked out afresh so that it
  // follows the plan total.
  function selected() {
    const inForce = {};
    if (FIELD_KEYS.some((key) => fields[key] === true)) {
      for (const key of FIELD_KEYS) inForce[key] = fields[key] === true;
      return inForce;
    }
    const plan = getEffectivePlanUsd() !== 0;
    for (const key of FIELD_KEYS) inForce[key] = key === (plan ? 'plan' : 'krw');
    return inForce;
  }

  function toggleField(key) {
    const inForce = selected();
    inForce[key] = !inForce[key];
    fields = inForce;
    save(HUD_FIELDS_KEY, JSON.stringify(fields));
    render();
  }

  function startDay(run) {
    const ms = timeOf(run && run.startedAt);
    return Number.isFinite(ms) ? new Date(ms).toDateString() : null;
  }

  function allRunsToday(snap, s, day) {
    const runs = Array.isArray(snap.recentRuns) ? snap.recentRuns : [];
    return (
      runs.length > 0 &&
      runs.length === amount(s.totalRuns) &&
      runs.every((run) => startDay(run) === day)
    );
  }

  // A stored day base with a numeric value, else null.
  function readBase(key) {
    const base = readJson(key);
    return base && typeof base === 'object' && isAmount(base.value) ? base : null;
  }

  // The day's saving: the daemon's own figure, else the growth since the day's first pass.
  function daily(snap, krw, basis) {
    const s = snap.savings;
    if (s && s.todaySavedCostKrw != null) return amount(s.todaySavedCostKrw);
    if (snap.todaySavedCostKrw != null) return amount(snap.todaySavedCostKrw);
    if (!s) return 0;
    const day = new Date().toDateString();
    const key = DAILY_KEY_PREFIX + basis;
    let base = readBase(key);
    if (!base || base.day !== day || base.value > krw) {
      base = { day, value: allRunsToday(snap, s, day) ? 0 : krw };
      save(key, JSON.stringify(base));
    }
    return amount(krw - base.value);
  }

  // The numbers of one figure pass, from the last accepted snapshot and the plan total.
  function figures(snap) {
    const s = snap.savings || {};
    const observed = s.tier1Observed || {};
    const baseline = s.tier2Baseline;
    const onBaseline = !!baseline && !!baseline.hasBaseline && baseline.savedCostKrw != null;
    const cost = onBaseline ? baseline : observed;
    const krw = Math.round(amount(cost.savedCostKrw));
    const usd = cost.savedCostUsd != null ? amount(cost.savedCostUsd) : krw / WON_PER_USD;
    const plan = getEffectivePlanUsd();
    // No plan (a division by 0) and a share too large to write both count as none.
    const ratio = Math.max(0, amount((usd / plan) * 100));
    const pct = ratio >= 100 ? String(Math.round(ratio)) : fixed(ratio, 1);
    const usage = s.totalUsage || {};
    return {
      krw,
      usd,
      plan,
      pct,
      tokens: fmtTok(observed.savedTokens),
      basis: onBaseline ? 'baseline' : 'observed',
      used: fmtTok(usage.effectiveTokens),
      cost: won(usage.estimatedCostKrw),
    };
  }

  function drawHudMetric(f) {
    const texts = {
      plan: f.pct + '%',
      krw: won(f.krw),
      usd: '$' + fixed(f.usd, 2),
      tokens: f.tokens + ' 토큰',
    };
    const visible = selected();
    const shown = [];
    for (const chip of chips) {
      const key = chip.dataset.f;
      mark(chip, visible[key]);
      if (visible[key]) shown.push(texts[key]);
    }
    put('hudMetric', shown.join(' · '));
  }

  function connectionState(snap) {
    if (!online) return 'offline';
    if (snap.paused) return 'paused';
    if (Array.isArray(snap.activeRuns) && snap.activeRuns.length > 0) return 'busy';
    return 'online';
  }

  function drawConnection(snap) {
    const state = connectionState(snap);
    for (const id of ['hudDot', 'connDot']) {
      const dot = $(id);
      dot.className = 'dot ' + state + (state === 'busy' ? ' active' : '');
      dot.style.background = state === 'online' ? ONLINE_COLOUR : '';
    }
    for (const id of ['hPause', 'btnPause']) {
      put(id, snap.paused ? '다시 켜기' : '잠시 끄기');
      $(id).disabled = pending || !online;
    }
    hide('connBanner', online);
  }

  function drawHome(f) {
    let sentence = '지금까지 ' + won(f.krw) + '을 아꼈어요';
    if (f.krw < 0) sentence = '추가 비용이 발생했어요';
    else if (f.plan !== 0) sentence = '이번 달 요금제의 ' + f.pct + '%를 아꼈어요';
    put('homeSentence', sentence);
    put('homeAmount', won(f.krw));
    const planBase = ' · 월 요금제 ' + won(f.plan * WON_PER_USD) + ' 기준';
    put('homeSub', f.tokens + ' 토큰 절약' + (f.plan !== 0 ? planBase : ''));
    hide('homeBar', f.plan === 0);
    $('homeBarFill').style.width = Math.min(100, Number(f.pct)) + '%';
  }

  function render() {
    if (isFullMode()) scheduleFit();
    const snap = lastSnap || {};
    const f = figures(snap);
    today = daily(snap, f.krw, f.basis);
    for (const sync of pickers) sync();
    drawHudMetric(f);
    drawConnection(snap);
    drawHome(f);
    put('uUsed', f.used);
    put('uSaved', f.tokens);
    put('uCost', f.cost);
    renderRuns(snap);
  }

  // Runs every second: what is already so is not written again, since each write costs the
  // window a style pass and a frame.
  function updateHudPreview() {
    const preview = $('hudPreview');
    // The style comes from the settings file and may be any text; a class name holds no blanks.
    const look = 'hud-' + opacity;
    const classes =
      /\s/.test(look) || look === 'hud-preview' ? 'hud-preview' : 'hud-preview ' + look;
    if (preview.className !== classes) preview.className = classes;
    const dot = preview.querySelector('.dot');
    const hudDot = $('hudDot');
    if (dot.className !== hudDot.className) dot.className = hudDot.className;
    if (dot.style.background !== hudDot.style.background)
      dot.style.background = hudDot.style.background;
    keep($('hudPreviewText'), $('hudText').textContent);
    keep($('hudPreviewMetric'), $('hudMetric').textContent);
  }

  function setupFigures() {
    chips = all('#hudFields button');
    for (const chip of chips) {
      const key = chip.dataset.f;
      if (FIELD_KEYS.includes(key)) chip.addEventListener('click', () => toggleField(key));
    }
    renderPlanPicker($('setPlanMount'));
    renderPlanPicker($('obPlanMount'));
  }

  // ---------------------------------------------------------------------------------------------
  // Runs: the status line, the active runs and the history
  // ---------------------------------------------------------------------------------------------

  // A title holding one of these reads like the machinery's own words, not like the user's task.
  const INTERNAL_WORDS = [
    'delegate',
    'naked',
    'lean',
    'mcp',
    'rtk',
    'pass',
    'fail',
    'enc',
    'hook',
    'daemon',
    'provider',
    'model',
    'claude',
    'codex',
    'gemini',
    'gpt',
    'sonnet',
    'opus',
    'haiku',
    'antigravity',
    '데몬',
    '참조코드',
    '/',
    '\\',
    '→',
  ];
  // First match wins, so the order matters: "test" before "edit".
  const TASK_LABELS = [
    [['review', '검토'], '코드 검토'],
    [['test', 'verify', '검증', '테스트'], '결과 확인'],
    [['fix', '오류'], '오류 수정'],
    [['edit', 'patch', 'write', '수정', '작성'], '파일 수정'],
    [['search', 'read', '분석', '검색'], '자료 확인'],
    [['plan', '계획'], '계획 작성'],
    [['build', '빌드'], '프로그램 만들기'],
    [['compress', 'rtk', '압축'], '내용 요약'],
  ];
  const DEFAULT_TASK_LABEL = '요청 처리';
  const FAILED_STATUSES = ['error', 'aborted', 'failed'];
  const HISTORY_ROWS = 12;
  const STOP_FAILED = '작업을 중단하지 못했어요.';

  let active = [];
  const runFirstSeen = new Map();

  const records = (list) => (Array.isArray(list) ? list.map((run) => run || {}) : []);

  function toHumanTaskLabel(run) {
    const title = textOf(run.humanTitle).normalize('NFKC').trim();
    if (title && isCleanTitle(title, run)) return title;
    const searched = [title, textOf(run.label), textOf(run.stage)].join(' ').toLowerCase();
    for (const [words, label] of TASK_LABELS) {
      if (words.some((word) => searched.includes(word))) return label;
    }
    return DEFAULT_TASK_LABEL;
  }

  function isCleanTitle(title, run) {
    const lower = title.toLowerCase();
    if (INTERNAL_WORDS.some((word) => lower.includes(word))) return false;
    for (const name of [textOf(run.provider), textOf(run.model)]) {
      if (name && lower.includes(name.toLowerCase())) return false;
    }
    return true;
  }

  function runKey(run) {
    for (const id of [run.runId, run.id]) {
      if (textOf(id)) return textOf(id);
    }
    return textOf(run.provider) + ':' + (textOf(run.label) || textOf(run.stage));
  }

  // Milliseconds since the epoch from a number or a date text; NaN when there is none.
  function timeOf(value) {
    if (typeof value === 'number') return value;
    if (typeof value === 'string') return Date.parse(value);
    return NaN;
  }

  function runStartMs(run) {
    const start = timeOf(run.startedAt);
    if (Number.isFinite(start) && start > 0) return start;
    const key = runKey(run);
    if (!runFirstSeen.has(key)) runFirstSeen.set(key, Date.now());
    return runFirstSeen.get(key);
  }

  function seconds(run) {
    return Math.max(0, Math.floor((Date.now() - runStartMs(run)) / 1000)) + 's';
  }

  function statusText() {
    if (!online) return '연결 끊김 · 다시 연결 중';
    if (lastSnap && lastSnap.paused) return '꺼짐';
    if (active.length > 0) return toHumanTaskLabel(active[0]) + ' · ' + seconds(active[0]);
    if (today > 0) return '대기 중 · 오늘 ' + won(today) + ' 절약';
    return '대기 중';
  }

  // Texts only: the rows themselves belong to the figure pass.
  function paintTime() {
    keep($('hudText'), statusText());
    updateHudPreview();
    const times = $('activeList').getElementsByClassName('run-time');
    for (let i = 0; i < active.length && i < times.length; i += 1) {
      keep(times[i], seconds(active[i]));
    }
  }

  function renderRuns(snap) {
    active = online ? records(snap.activeRuns) : [];
    const keys = new Set(active.map(runKey));
    for (const key of runFirstSeen.keys()) {
      if (!keys.has(key)) runFirstSeen.delete(key);
    }
    $('activeList').replaceChildren(activeRows());
    $('histList').replaceChildren(historyRows(records(snap.recentRuns)));
    paintTime();
  }

  function activeRows() {
    const rows = document.createDocumentFragment();
    if (active.length === 0) {
      rows.append(node('empty', '지금은 쉬고 있어요'));
      return rows;
    }
    for (const run of active) {
      const row = node('run-row', '', 'div');
      // The time is painted with the status line, right after.
      row.append(node('run-title', toHumanTaskLabel(run)), node('run-time'));
      rows.append(row);
    }
    const stop = node('run-stop', '전체 중단', 'button');
    stop.type = 'button';
    stop.addEventListener('click', stopAll);
    rows.append(stop);
    return rows;
  }

  // Nothing changes here: the lists follow the daemon's next snapshot.
  async function stopAll() {
    try {
      if (native) await invoke('emergency_abort');
      else await request('/abort', {});
    } catch {
      report(STOP_FAILED);
    }
  }

  function historyRows(recent) {
    const rows = document.createDocumentFragment();
    for (const run of recent.filter((r) => r.status !== 'active').slice(0, HISTORY_ROWS)) {
      const failed =
        FAILED_STATUSES.includes(run.status) ||
        !!(run.verification && run.verification.status === 'FAIL');
      const row = node('hist-row', '', 'div');
      row.append(
        node('hist-time', clockTime(run.startedAt == null ? run.endedAt : run.startedAt)),
        node('hist-title', toHumanTaskLabel(run)),
        node('hist-dur', duration(run.wallTimeMs)),
        node(failed ? 'hist-state fail' : 'hist-state', failed ? '실패' : '완료'),
      );
      rows.append(row);
    }
    if (!rows.firstChild) rows.append(node('empty', '아직 작업 기록이 없어요'));
    return rows;
  }

  const pad2 = (n) => String(n).padStart(2, '0');

  function clockTime(value) {
    const at = new Date(timeOf(value));
    if (!Number.isFinite(at.getTime())) return '—';
    return pad2(at.getHours()) + ':' + pad2(at.getMinutes());
  }

  // Whole tenths first, so that 1150 ms reads 1.2s and not the binary 1.149….
  function duration(ms) {
    return (Math.round(amount(ms) / 100) / 10).toFixed(1) + 's';
  }

  // ---------------------------------------------------------------------------------------------
  // First-run setup and connection management
  // ---------------------------------------------------------------------------------------------

  const ONBOARD_KEY = 'zok_onboarded_v1';
  const CHECKING = '확인하는 중이에요…';
  const INSTALLING = '설치하는 중이에요…';
  const ENV_READY = '준비가 끝났어요.';
  const NODE_NEEDED = 'Node.js 22 이상이 필요해요.';
  const NODE_BY_HAND = ' Node.js LTS를 직접 설치해 주세요.';
  const ENV_FAILED = '환경 점검에 실패했어요. 다시 시도해 주세요.';
  const LINKING = '연결하는 중이에요…';
  const LINKED = '도구 연결 설정을 마쳤어요.';
  const LINK_IN_APP = '데스크톱 앱에서 연결할 수 있어요.';
  const LINK_FAILED = 'IDE 연결에 실패했어요.';
  const LINK_LATER = '연결하지 못했어요. 다시 시도하거나 나중에 설정해 주세요.';
  const DIAG_COPIED = '진단 정보를 복사했어요.';
  const DIAG_FAILED = '진단 정보를 복사하지 못했어요.';
  const BUSY_LOCKED = [
    'btnReconnect',
    'btnAutoSetup',
    'btnEnvSetup',
    'obInstall',
    'obRetry',
    'obBack2',
  ];
  // Neither in the app nor in demo mode: no commands to run.
  const browserOnly = !isApp && !isDemo;

  // An environment check or install runs; an IDE link run runs. The automatic collapse waits for
  // both.
  let checkingEnv = false;
  let settingUp = false;

  function step(n) {
    scheduleFit();
    for (const element of all('.ob-step')) {
      element.classList.toggle('active', Number(element.dataset.step) === n);
    }
    all('.ob-progress > *').forEach((bar, index) => bar.classList.toggle('on', index < n));
  }

  function openSetup() {
    $('shell').classList.add('onboarding-open');
    applyMode(false, true);
    step(1);
  }

  function lockActions() {
    const busy = checkingEnv || settingUp;
    for (const id of BUSY_LOCKED) {
      $(id).disabled = busy || (browserOnly && id.startsWith('btn'));
    }
    scheduleAutoCollapse();
  }

  // The environment check, with Node.js install, IDE link and daemon start first when asked.
  async function checkEnvironment(install = false) {
    if (checkingEnv || settingUp) return;
    checkingEnv = true;
    let passed = false;
    try {
      lockActions();
      $('obNext1').disabled = true;
      put('obEnvStatus', install ? INSTALLING : CHECKING);
      const status = await environmentStatus(install);
      passed = !!status && status.node_ok === true;
      showCheck(status, passed);
    } finally {
      endCheck(passed);
    }
    // The install linked the IDE already: step 2 follows without a second link.
    if (passed && install && isOnboarding()) linkTools(true, true);
  }

  // The check's reply, or null when the install or the check failed.
  async function environmentStatus(install) {
    try {
      if (install && native) {
        await invoke('run_auto_env_setup');
        connect();
      }
      const status = native ? await invoke('check_environment') : { node_ok: true };
      detectedPlanUsd = safeUsd(status.detected_plan_usd);
      detectedLabel = textOf(status.detected_plan_label);
      return status;
    } catch {
      return null;
    }
  }

  function showCheck(status, passed) {
    if (!status) {
      report(ENV_FAILED);
      put('obEnvStatus', ENV_FAILED);
      put('envBannerMsg', ENV_FAILED);
      return;
    }
    let outcome = ENV_READY;
    if (!passed) outcome = NODE_NEEDED + (status.winget_ok === false ? NODE_BY_HAND : '');
    for (const id of ['obEnvStatus', 'envBannerMsg', 'reconnectMsg']) put(id, outcome);
    render();
  }

  // Whatever happened on the way, so that the buttons and the collapse never stay locked.
  function endCheck(passed) {
    checkingEnv = false;
    hide('envBanner', passed);
    hide('obInstall', passed);
    $('obEnvStatus').classList.toggle('bad', !passed);
    $('obNext1').disabled = !passed;
    if (passed) {
      endNoticePause();
    } else {
      pauseForNotice();
      applyMode(false, true);
    }
    lockActions();
  }

  // Links the coding tools and the IDE; shown in step 2 (wizard) or in the settings tab.
  async function linkTools(wizard, alreadyLinked = false) {
    if (settingUp || checkingEnv) return;
    if (wizard) step(2);
    settingUp = true;
    try {
      lockActions();
      hide('obRetry', true);
      $('obNext2').disabled = true;
      const target = wizard ? 'obToolStatus' : 'reconnectMsg';
      put(target, LINKING);
      showLink(target, await runLink(alreadyLinked));
    } finally {
      settingUp = false;
      // Also after a failure: the link can be set up later.
      $('obNext2').disabled = false;
      lockActions();
    }
  }

  // Whether the link worked; outside the app, and right after an install, nothing runs.
  async function runLink(alreadyLinked) {
    try {
      if (native && !alreadyLinked) await invoke('run_zok_reconnect');
      return true;
    } catch {
      return false;
    }
  }

  function showLink(target, linked) {
    if (linked) {
      put(target, browserOnly ? LINK_IN_APP : LINKED);
      render();
    } else {
      report(LINK_FAILED);
      put(target, LINK_LATER);
      hide('obRetry', false);
    }
  }

  function diagnostics() {
    return [
      version,
      '연결: ' + (online ? '연결됨' : '끊김'),
      '최근 오류: ' + (lastError || '없음'),
    ].join('\n');
  }

  async function copyDiagnostics() {
    try {
      await navigator.clipboard.writeText(diagnostics());
      put('reconnectMsg', DIAG_COPIED);
    } catch {
      report(DIAG_FAILED);
    }
  }

  function finishSetup() {
    save(ONBOARD_KEY, '1');
    $('shell').classList.remove('onboarding-open');
    applyMode(true, true);
  }

  function listenSetup() {
    click('obInstall', () => checkEnvironment(true));
    click('btnAutoSetup', () => checkEnvironment(true));
    click('obNext1', () => linkTools(true));
    click('obRetry', () => linkTools(true));
    click('obBack2', () => step(1));
    click('obNext2', () => step(3));
    click('obBack3', () => step(2));
    click('obStart', finishSetup);
    click('btnReconnect', () => linkTools(false));
    click('btnEnvSetup', () => checkEnvironment());
    click('btnOpenOnboarding', () => {
      openSetup();
      checkEnvironment();
    });
    click('btnCopyDiag', copyDiagnostics);
  }

  // ---------------------------------------------------------------------------------------------
  // Script start
  // ---------------------------------------------------------------------------------------------

  writeProductTexts();
  observeSizes();
  listen();
  listenConnection();
  setupFigures();
  listenSetup();
  setInterval(paintTime, 1000);
  bootstrap();
})();
