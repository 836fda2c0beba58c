// The document as served, element by element: tags, ids, classes, texts, labels and the states at load.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { suite } from './harness.mjs';

const withPage = suite();

// One line per element in document order: tag#id.classes, then its other attributes by name
// ([name=value]; a button's type "button" left out), then its own text, quoted.
const DOCUMENT = [
  'html [lang=ko]',
  'head',
  'meta [charset=UTF-8]',
  'meta [content=width=device-width, initial-scale=1.0] [name=viewport]',
  'title "VARNO"',
  'link [href=./style.css] [rel=stylesheet]',
  'body',
  // The icon sprite.
  'svg.sprite [aria-hidden=true] [focusable=false] [height=0] [width=0]',
  'symbol#i-varn [viewBox=0 0 24 24]',
  'path [d=M12 3 L12 17 L5 17 Z] [fill=#2DD4A0]',
  'path [d=M13.5 6 L13.5 17 L19 17 Z] [fill=#22D3EE]',
  'path [d=M4 19.5 H20 L18 21.5 H6 Z] [fill=#93A1B8]',
  'symbol#i-expand [viewBox=0 0 16 16]',
  'path [d=M9.5 2.5h4v4M6.5 13.5h-4v-4M13.5 2.5 9 7M2.5 13.5 7 9] [fill=none] [stroke=currentColor] [stroke-linecap=round] [stroke-linejoin=round] [stroke-width=1.5]',
  'symbol#i-hide [viewBox=0 0 16 16]',
  'path [d=M4 4l8 8M12 4l-8 8] [fill=none] [stroke=currentColor] [stroke-linecap=round] [stroke-width=1.5]',
  'symbol#i-ribbon [viewBox=0 0 360 64]',
  'path [d=M0 52 Q45 40 90 52 T180 52 T270 52 T360 52] [fill=none] [stroke=#263145] [stroke-width=2]',
  'path [d=M0 60 Q45 48 90 60 T180 60 T270 60 T360 60] [fill=none] [stroke=#1A2332] [stroke-width=2]',
  'path [d=M176 6 L176 40 L152 40 Z] [fill=#2DD4A0]',
  'path [d=M182 14 L182 40 L202 40 Z] [fill=#22D3EE]',
  'path [d=M146 44 H208 L202 50 H152 Z] [fill=#93A1B8]',
  'div#shell.shell.hud-translucent',
  // Mini bar.
  'section#hud.hud [aria-label=VARNO 작게 보기]',
  'span#hudDot.dot.offline [aria-hidden=true]',
  'svg.hud-varn [aria-hidden=true]',
  'use [href=#i-varn]',
  'span#hudText.hud-text "연결 끊김 · 다시 연결 중"',
  'span#hudMetric.hud-metric',
  'div.hud-actions',
  'button#hPause.hud-btn "잠시 끄기"',
  'button#hExpand.hud-icon [aria-label=크게 보기] [title=크게 보기]',
  'svg [aria-hidden=true]',
  'use [href=#i-expand]',
  'button#hHide.hud-icon [aria-label=숨기기] [title=숨기기]',
  'svg [aria-hidden=true]',
  'use [href=#i-hide]',
  // Dashboard: header and tabs.
  'section#dash.dash [aria-label=VARNO 크게 보기]',
  'header',
  'div.brand',
  'svg.brand-varn [aria-hidden=true]',
  'use [href=#i-varn]',
  'span.brand-name "VARNO"',
  'span#connDot.dot.offline [aria-hidden=true]',
  'div.hdr-actions',
  'button#btnMode.btn-quiet "작게 보기"',
  'button#btnPause.btn-quiet "잠시 끄기"',
  'button#btnHide.hud-icon [aria-label=숨기기] [title=숨기기]',
  'svg [aria-hidden=true]',
  'use [href=#i-hide]',
  'div.tabs [role=tablist]',
  'button.tab.active [data-tab=home] [role=tab] "홈"',
  'button.tab [data-tab=history] [role=tab] "기록"',
  'button.tab [data-tab=settings] [role=tab] "설정"',
  'div.full-body',
  // Home panel.
  'div#tab-home.panel.active',
  'div#envBanner.notice.hidden',
  'div#envBannerMsg [role=status] "컴퓨터 환경을 한 번 점검해야 해요."',
  'button#btnAutoSetup.btn "환경 점검하고 설치하기"',
  'div#connBanner.notice.danger.hidden [role=status]',
  'div#homeSentence.sentence "지금까지 ₩0을 아꼈어요"',
  'div#homeAmount.amount.num "₩0"',
  'div#homeSub.sub "0 토큰 절약"',
  'div#homeBar.bar.hidden',
  'div#homeBarFill.bar-fill',
  'div.sec-title "지금 진행 중"',
  'div#activeList.active-list',
  // History panel.
  'div#tab-history.panel',
  'div.summary3',
  'div.sum-col',
  'div.sum-label "사용한 토큰"',
  'div#uUsed.sum-num.num "0"',
  'div.sum-col',
  'div.sum-label "아낀 토큰"',
  'div#uSaved.sum-num.num.accent "0"',
  'div.sum-col',
  'div.sum-label "환산 비용"',
  'div#uCost.sum-num.num.accent "₩0"',
  'div.sec-title "최근 작업"',
  'div#histList',
  // Settings panel.
  'div#tab-settings.panel',
  'div.sec-title.first "보이기"',
  'div.hud-preview-stage [aria-label=작게 보기 미리보기]',
  'div#hudPreview.hud-preview.hud-translucent',
  'span.dot',
  'svg.hud-varn [aria-hidden=true]',
  'use [href=#i-varn]',
  'span#hudPreviewText.hud-text',
  'span#hudPreviewMetric.hud-metric',
  'div.set-row',
  'div.set-label "투명도"',
  'div#segHud.seg [aria-label=투명도] [role=group]',
  'button [data-v=translucent] "반투명"',
  'button [data-v=transparent] "배경 없음"',
  'button [data-v=solid] "불투명"',
  'div.set-row',
  'div.set-label "작게 볼 때 보일 수치"',
  'div#hudFields.chips [aria-label=작게 볼 때 보일 수치] [role=group]',
  'button [data-f=plan] "요금제 %"',
  'button [data-f=krw] "원화"',
  'button [data-f=usd] "달러"',
  'button [data-f=tokens] "토큰"',
  'label.set-row.inline',
  'span.set-label "자석 스냅"',
  'input#setSnap.switch [checked] [type=checkbox]',
  'div.set-row',
  'div.set-label "자동 접기"',
  'div#segCollapse.seg [aria-label=자동 접기] [role=group]',
  'button [data-v=0] "안 함"',
  'button [data-v=4] "4초"',
  'button [data-v=10] "10초"',
  'label.set-row',
  'span.set-label "하단 여백 "',
  'span#setBottomMarginVal.muted.num "104px"',
  'input#setBottomMargin [max=180] [min=60] [step=4] [type=range] [value=104]',
  'div.sec-title "내 요금제"',
  'div#setPlanMount',
  'div.sec-title "연결 관리"',
  'div.btn-row',
  'button#btnReconnect.btn "IDE 다시 연결"',
  'button#btnEnvSetup.btn "환경 점검"',
  'div#reconnectMsg.msg [role=status]',
  'div.links',
  'button#btnCopyDiag.link "진단 정보 복사"',
  'button#btnOpenOnboarding.link "초기 설정 다시 열기"',
  'div.version "VARNO v2.0.0"',
  // First-run setup.
  'section#onboarding.onboarding [aria-label=처음 설정]',
  'div.ob-progress [aria-hidden=true]',
  'span.on',
  'span',
  'span',
  'svg.ob-ribbon [aria-hidden=true]',
  'use [href=#i-ribbon]',
  'div.ob-step.active [data-step=1]',
  'div.ob-title "먼저 컴퓨터를 살펴볼게요"',
  'div.ob-sub',
  'div#obEnvStatus.ob-status "확인하는 중이에요…"',
  'div.ob-actions',
  'button#obInstall.btn.hidden "설치하고 계속하기"',
  'button#obNext1.btn [disabled] "다음으로"',
  'div.ob-step [data-step=2]',
  'div.ob-title "사용 중인 도구와 이어요"',
  'div.ob-sub "Claude·Codex·Gemini·IDE를 자동으로 찾아 연결해요."',
  'div#obToolStatus.ob-status "연결하는 중이에요…"',
  'div.ob-actions',
  'button#obRetry.btn.hidden "다시 시도"',
  'button#obBack2.link "이전"',
  'button#obNext2.btn [disabled] "다음으로"',
  'div.ob-step [data-step=3]',
  'div.ob-title "쓰고 있는 요금제를 알려주세요"',
  'div.ob-sub "아낀 금액을 요금제 대비 몇 %인지로 보여드려요. 나중에 바꿀 수 있어요."',
  'div#obPlanMount',
  'div.ob-actions',
  'button#obBack3.link "이전"',
  'button#obStart.btn-cta "시작하기"',
  'script [src=./app.js]',
];

test('every element of the document with its id, classes, texts, labels and state at load', async () => {
  await withPage({ storage: { zok_onboarded_v1: '1' } }, async (p) => {
    // The file as served, parsed afresh: what the document says before the script changes it.
    const lines = await p.page.evaluate(async () => {
      const html = await (await fetch('./index.html')).text();
      const doc = new DOMParser().parseFromString(html, 'text/html');
      return Array.from(doc.querySelectorAll('*'), (e) => {
        let line =
          e.localName + (e.id ? `#${e.id}` : '') + Array.from(e.classList, (c) => `.${c}`).join('');
        const attributes = Array.from(e.attributes).sort((a, b) => (a.name < b.name ? -1 : 1));
        for (const { name, value } of attributes) {
          if (name === 'id' || name === 'class') continue;
          if (name === 'type' && e.localName === 'button' && value === 'button') continue;
          line += value === '' ? ` [${name}]` : ` [${name}=${value}]`;
        }
        const own = Array.from(e.childNodes).filter(
          (n) => n.nodeType === Node.TEXT_NODE && n.data.trim(),
        );
        if (own.length) line += ` "${own.map((n) => n.data).join('')}"`;
        return line;
      });
    });
    assert.deepEqual(lines, DOCUMENT);
  });
});
