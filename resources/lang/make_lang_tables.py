#!/usr/bin/env python3
"""Writes the five UI language tables of Quillon into this folder.

Each table has 750 lines ended by CR LF. Line N is "NNNN," and its text; "/n" in a text is a line break.
The US table is code page 949 text, the CH, TW, JP and KR tables UTF-16LE with a byte-order mark. Line 1 is
a section line ("//..."); the Korean table's first line carries no number. Lines the program looks up by
number carry their texts below; every other line gets a short neutral text of its own.

Run:  python3 resources/lang/make_lang_tables.py
"""
import os

LINES = 750
LANGS = ["US", "CH", "TW", "JP", "KR"]

# id: (US, CH, TW, JP, KR)
T = {
    73: ("Delete", "删除", "刪除", "削除", "삭제"),
    74: ("Retouch", "自动色彩校正", "自動色彩校正", "自動色補正", "자동 색보정"),
    75: ("Fit in Frame", "适合框架", "適合框架", "枠に合わせる", "틀에 맞추기"),
    76: ("Fit in Page", "适合页面", "適合頁面", "ページに合わせる", "문서 크기에 맞추기"),
    77: ("Bring to Front", "置于顶层", "置於頂層", "最前面へ移動", "맨 앞으로 가저오기"),
    78: ("Send to Back", "置于底层", "置於底層", "最背面へ移動", "맨 뒤로 보내기"),
    79: ("Png Editor", "PNG 编辑", "PNG 編輯", "PNG 編集", "PNG 편집"),
    80: ("Act as Image", "改为图像", "改為圖像", "画像として扱う", "이미지로 속성변경"),
    81: ("Act as ClipArt", "改为剪贴画", "改為剪貼畫", "クリップアートとして扱う", "클립아트로 속성변경"),
    121: ("Auto Fix", "自动色彩校正", "自動色彩校正", "自動色補正", "자동 색보정"),
    122: ("No Fix", "不校正", "不校正", "補正なし", "보정 없음"),
    213: ("Border", "有边框", "有邊框", "フチあり", "유테"),
    242: ("Files", "个", "個", "個", "개체"),
    243: ("View", "查看原图", "檢視原圖", "原本を見る", "원본보기"),
    244: ("Exif Info.", "Exif 信息", "Exif 資訊", "Exif 情報", "Exif 정보보기"),
    245: ("Select", "选择", "選擇", "選択", "선택"),
    246: ("Deselect", "取消选择", "取消選擇", "選択解除", "해제"),
    247: ("Delete", "删除", "刪除", "削除", "삭제"),
    248: ("Select All", "全选", "全選", "すべて選択", "전체 선택"),
    249: ("Select None", "全部取消", "全部取消", "すべて解除", "전체 해제"),
    250: ("Refresh", "刷新", "重新整理", "最新の情報に更新", "새로 고침"),
    251: ("File", "文件", "檔案", "ファイル", "파일"),
    252: ("Dim.", "尺寸", "尺寸", "サイズ", "크기"),
    253: ("Size", "容量", "容量", "容量", "용량"),
    254: ("Low Resolution", "分辨率不足", "解析度不足", "解像度不足", "해상도 저하"),
    255: ("Total", "总计", "總計", "合計", "전체"),
    256: ("Per photo", "每张", "每張", "1枚あたり", "사진당"),
    257: (" Information", " 基本信息", " 基本資訊", " 基本情報", " 기본 정보"),
    258: ("Resolution:", "输出分辨率:", "輸出解析度:", "出力解像度:", "출력 해상도:"),
    259: (" Options", " 输出选项", " 輸出選項", " 出力オプション", " 출력 옵션"),
    260: ("1. Copy", "1. 冲印张数", "1. 沖印張數", "1. プリント枚数", "1. 인화 매수"),
    261: ("", "张", "張", "枚", "장수"),
    262: ("2. Print Size", "2. 冲印尺寸", "2. 沖印尺寸", "2. プリントサイズ", "2. 인화 크기"),
    263: ("3. Print Option", "3. 输出选项", "3. 輸出選項", "3. 出力オプション", "3. 출력 옵션"),
    264: ("Border", "有边框", "有邊框", "フチあり", "유테"),
    265: ("Borderless", "无边框", "無邊框", "フチなし", "무테"),
    266: ("Fill In", "满版", "滿版", "用紙全体", "페이퍼풀"),
    267: ("Fit In", "完整图像", "完整圖像", "画像全体", "이미지풀"),
    268: ("4. Date", "4. 日期", "4. 日期", "4. 日付", "4. 날짜 "),
    269: ("Date Printing", "打印日期", "列印日期", "日付印刷", "날짜 출력"),
    270: ("5. Color Fix", "5. 曝光校正", "5. 曝光校正", "5. 露出補正", "5. 노출 보정"),
    271: ("6. Auto Fix", "6. 自动校正", "6. 自動校正", "6. 自動補正", "6. 자동 보정"),
    272: ("Cancel", "取消", "取消", "キャンセル", "취  소"),
    273: ("  O  K", "确定", "確定", "OK", "확  인"),
    274: ("Dim. : ", "尺寸 : ", "尺寸 : ", "サイズ : ", "크기 : "),
    275: ("pixel", "像素", "像素", "ピクセル", "픽셀"),
    276: ("Size : ", "容量 : ", "容量 : ", "容量 : ", "용량 : "),
    277: ("PhotoInfo ", "详细设置 ", "詳細設定 ", "詳細設定 ", "상세설정 "),
    304: ("::: Info :::", "信息", "資訊", "情報", "정보"),
    311: ("Document file can't be rotated/nIt can be rotated when printing.",
          "文档文件不能旋转。/n请在打印文档时更改。", "文件檔案無法旋轉。/n請在列印文件時變更。",
          "文書ファイルは回転できません。/n文書の出力時に変更してください。",
          "문서파일은 회전이 안됩니다./n문서출력하실때 변경하셔야 합니다."),
    312: ("[File Attribute]", "[文件属性]", "[檔案屬性]", "[ファイル属性]", "[파일속성]"),
    313: ('This file mode is "Read Only".Try again, After modifying attribute.',
          '文件属性为"只读"。请在资源管理器中修改属性后再使用。',
          '檔案屬性為"唯讀"。請在檔案總管中修改屬性後再使用。',
          'ファイル属性が"読み取り専用"です。エクスプローラーで属性を変更してから、もう一度お使いください。',
          '파일 속성이 "읽기전용"으로 되어 있습니다. 탐색기에서 속성수정을 하신후, 다시 사용하시기 바랍니다.'),
    314: ("Are you sure you want to exclude the file(s) selected ?", "要将所选文件从订单中排除吗 ?",
          "要將所選檔案從訂單中排除嗎 ?", "選択したファイルを注文から除外しますか ?",
          "선택된 파일(들)을 주문에서 제외하시겠습니까 ?"),
    315: ("Are you sure you want to delete the file(s) selected ?", "要删除所选的 ## 个文件吗 ?",
          "要刪除所選的 ## 個檔案嗎 ?", "選択した ## 個のファイルを削除しますか ?",
          "선택된 ##개의 파일을 삭제하시겠습니까 ?"),
    316: ("Date", "日期", "日期", "日付", "날짜"),
    317: ("Model", "机型", "機型", "機種", "기종"),
    328: ("Invalid number of prints/nPlease, try again", "打印张数有误。/n请重新输入。", "列印張數有誤。/n請重新輸入。",
          "出力枚数が正しくありません。/nもう一度入力してください。",
          "출력 매수가 잘못되어 있습니다./n다시 입력하여 주시기 바랍니다."),
    332: ("[Print Copy]", "[打印张数]", "[列印張數]", "[印刷枚数]", "[인쇄 매수]"),
    333: ("Set the number for the print copy", "可以设置所需的打印张数。", "可以設定所需的列印張數。",
          "必要な印刷枚数を設定できます。", "원하시는 복사 매수를 설정하실 수 있습니다."),
    335: ("Print with border", "为照片加上边框。", "為相片加上邊框。", "写真にフチを付けます。", "사진에 테두리를 넣습니다."),
    336: ("Print with borderless", "将照片设置为无边框。", "將相片設定為無邊框。", "写真をフチなしにします。",
          "테두리가 없도록 사진을 설정합니다."),
    337: ("Print photo image without space using zoom in,out.", "使照片铺满整张纸。", "使相片鋪滿整張紙。",
          "用紙全体に写真が出るようにします。", "용지전체에 사진이 나오도록 설정합니다."),
    338: ("Print full photo image using zoom in,out.", "调整为显示完整照片。", "調整為顯示完整相片。",
          "写真全体が出るように調整します。", "사진전체가 나올 수 있도록 조정합니다."),
    533: ("Error", "错误", "錯誤", "エラー", "오류"),
    534: ("A network error occurred or the document format is wrong. /n/nIf the same happens after a retry, "
          "please contact the administrator./n",
          "发生网络错误，或文档格式错误。 /n/n重试后仍出现相同症状时，请联系管理员。/n",
          "發生網路錯誤，或文件格式錯誤。 /n/n重試後仍出現相同症狀時，請聯絡管理員。/n",
          "ネットワークエラーが発生したか、文書の形式が正しくありません。 /n/n再試行しても同じ症状が出る場合は、管理者にお問い合わせください。/n",
          "네트워크 오류가 발생하였거나, 잘못된 문서 형식입니다. /n/n재 시도후, 동일 증상이 발생하면, 관리자에게 문의바랍니다./n"),
    535: ("There is a problem with the document security format.", "文档安全格式出现问题。", "文件安全格式出現問題。",
          "文書セキュリティ形式に問題が発生しました。", "문서보안규격에 문제가 발생하였습니다."),
    536: ("The preview is built wrongly./n/nPlease install the new version and try again.",
          "预览构成有误。/n/n请安装新版本后再使用。", "預覽構成有誤。/n/n請安裝新版本後再使用。",
          "プレビューの構成が正しくありません。/n/n新しいバージョンをインストールしてから、もう一度お使いください。",
          "미리보기가 잘못 구성되어 있습니다./n/n새버전을 설치하셔서, 다시 사용하셔야 됩니다."),
    537: ("A page was saved with a wrong size./n/nPlease install the new version and try again.",
          "页面以错误的尺寸保存。/n/n请安装新版本后再使用。", "頁面以錯誤的尺寸儲存。/n/n請安裝新版本後再使用。",
          "ページが正しくないサイズで保存されています。/n/n新しいバージョンをインストールしてから、もう一度お使いください。",
          "페이지가 잘못된 사이즈로 저장되어 있습니다./n/n새버전을 설치하셔서, 다시 사용하셔야 됩니다."),
    539: ("Loading page...", "正在加载页面...", "正在載入頁面...", "ページ読み込み中...", "페이지 로딩..."),
    540: ("Print", "打印", "列印", "出力", "출력"),
    553: ("Template image info :", "模板图像信息 :", "範本圖像資訊 :", "テンプレート画像情報 :", "템플릿 이미지 정보 :"),
    554: ("Placed photos", "已插入照片", "已插入相片", "挿入写真", "삽입 사진"),
    555: ("Needed photos", "所需照片", "所需相片", "必要写真", "필요 사진"),
    556: ("missing", "张不足", "張不足", "枚不足", "장 부족"),
    557: ("Cutting line", "裁切线", "裁切線", "カットライン", "커팅선"),
    558: ("Fold line", "折线", "摺線", "折り線", "접히는 선"),
    559: ("Spine", "书脊", "書背", "背表紙", "책등"),
    593: ("Paper Fit", "满版", "滿版", "用紙全体", "페이퍼풀"),
    594: ("Image Fit", "完整图像", "完整圖像", "画像全体", "이미지풀"),
    607: ("No Resize", "不缩放", "不縮放", "リサイズなし", "노 리사이즈"),
    608: ("Print in image real size", "按图像本身的分辨率输出。", "按圖像本身的解析度輸出。",
          "画像本来の解像度で出力します。", "이미지 자체의 해상도로 출력을 합니다."),
    681: ("Put the title here", "请在此输入标题", "請在此輸入標題", "ここにタイトルを入力してください", "이곳에 제목을 넣으세요"),
    682: ("Please put the title", "请输入标题", "請輸入標題", "タイトルを入力してください", "제목을 넣어주세요"),
    683: ("Please enter the text", "请输入文字", "請輸入文字", "テキストを入力してください", "텍스트를 입력해주세요"),
    684: ("Enter the subtitle", "输入副标题", "輸入副標題", "サブタイトルを入力", "부제목을 입력"),
    685: ("Enter the author", "输入作者", "輸入作者", "著者を入力", "지은이를 입력"),
    686: ("Enter the date of issue", "输入发行日期", "輸入發行日期", "発行日を入力", "발행일을 입력"),
    705: ("Property", "属性编辑", "屬性編輯", "プロパティ編集", "속성편집"),
    736: ("", "张", "張", "枚", "장"),
    740: ("An order is being sent to the shop.", "正在向商店发送订单。", "正在向商店傳送訂單。",
          "ショップへ注文を送信しています。", "주문을 전송하는 중입니다."),
    741: ("Closing now stops it. Quit?", "现在关闭将停止发送。要退出吗？", "現在關閉將停止傳送。要結束嗎？",
          "今閉じると送信が止まります。終了しますか？", "지금 종료하면 전송이 중단됩니다. 종료하시겠습니까 ?"),
    749: ("Copy Object", "复制对象", "複製物件", "オブジェクトのコピー", "객체 복사"),
}

# The AI page window's reports, in English and Korean; the other tables take the English text.
T_EN_KR = {
    610: ("The AI service did not answer. Try #1 again in a moment.",
          "AI 서비스가 답하지 않았습니다. 잠시 후 #1. 생성을 다시 눌러 주세요."),
    611: ("The file could not be saved; check that the working folder can be written: ",
          "파일을 저장하지 못했습니다. 작업 폴더에 쓸 수 있는지 확인해 주세요: "),
    612: ("The AI's answer is no page layout. Change the request and press #1 again.",
          "AI의 답이 페이지 레이아웃이 아닙니다. 요청 문구를 고친 뒤 #1. 생성을 다시 눌러 주세요."),
    613: ("The image name the AI gave cannot be used; the image is saved as ",
          "AI가 준 이미지 이름은 쓸 수 없어 다음 이름으로 저장합니다: "),
    614: ("The AI service sent no image. Press #2 again.",
          "AI 서비스가 이미지를 보내지 않았습니다. #2. 이미지 생성을 다시 눌러 주세요."),
    615: ("What the AI service sent is no picture. Press #2 again.",
          "AI 서비스가 보낸 것이 그림이 아닙니다. #2. 이미지 생성을 다시 눌러 주세요."),
    616: ("There is no image to edit yet. Press #2 first.",
          "편집할 이미지가 아직 없습니다. 먼저 #2. 이미지 생성을 눌러 주세요."),
    617: ("The image to edit cannot be read. Make a new one with #2.",
          "편집할 이미지를 읽을 수 없습니다. #2. 이미지 생성으로 새로 만들어 주세요."),
    618: ("There is no page layout to build from. Press #1 first.",
          "만들 페이지 레이아웃이 없습니다. 먼저 #1. 생성을 눌러 주세요."),
    619: ("An image could not be put on the page. Press #2 again, then Editor link: ",
          "이미지를 페이지에 넣지 못했습니다. #2. 이미지 생성을 다시 누른 뒤 에디터 연동을 눌러 주세요: "),
    620: ("The editor is not open. Open a design in the editor, then press Editor link.",
          "편집기가 열려 있지 않습니다. 편집기에서 디자인을 연 뒤 에디터 연동을 눌러 주세요."),
}
for _n, (_us, _kr) in T_EN_KR.items():
    T[_n] = (_us, _us, _us, _us, _kr)

# Short texts of our own for every other line.
FILLER = {"US": "Text %04d", "CH": "文本 %04d", "TW": "文字 %04d", "JP": "テキスト %04d", "KR": "텍스트 %04d"}
SECTION = {"US": "//Quillon UI texts - 영문", "CH": "//Quillon 界面文本", "TW": "//Quillon 介面文字",
           "JP": "//Quillon UIテキスト", "KR": "//Quillon UI 텍스트"}


def table_lines(lang):
    col = LANGS.index(lang)
    lines = []
    for n in range(1, LINES + 1):
        if n == 1:
            text = SECTION[lang]
            lines.append(text if lang == "KR" else "%04d,%s" % (n, text))
            continue
        text = T[n][col] if n in T else FILLER[lang] % n
        lines.append("%04d,%s" % (n, text))
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for lang in LANGS:
        text = "".join(line + "\r\n" for line in table_lines(lang))
        data = text.encode("cp949") if lang == "US" else b"\xff\xfe" + text.encode("utf-16-le")
        with open(os.path.join(here, "Pelworth_Lang_%s.txt" % lang), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
